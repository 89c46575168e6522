// display.cpp: window scaling and the loss of the display.
#include "display.h"

void RequestScaling() {}

void WatchDisplay() {}
