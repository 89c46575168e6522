// sanitizer_options.cpp: the settings every executable of a sanitizer build
// starts with, linked into each of them. The environment variables
// (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS) still override them.

extern "C" {

// Full stacks through SDL, which is built without frame pointers: the leak
// suppressions below match on functions below SDL's own frames. A malloc
// that cannot be served returns null, as it does without ASan: the loaders
// handle that themselves.
const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0:detect_leaks=1:check_initialization_order=1:allocator_may_return_null=1";
}

const char* __lsan_default_options() { return "print_suppressions=0"; }

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

// Memory that is kept on purpose until the process ends. Anything else that
// is never freed is a leak.
const char* __lsan_default_suppressions() {
    return
        // sdl12-compat keeps the surface of the video mode after SDL_Quit.
        "leak:SDL_SetVideoMode\n"
        // Frame sets and sprite stores have no release: they are loaded once
        // and live as long as the program. The fuzz targets, which do free
        // them, check these loaders for leaks without this exception.
        "leak:CSpriteBase::init\n"
        "leak:CSpriteBase::initR\n"
        "leak:CSprite::init\n"
        // p11-kit (loaded with libcurl's TLS) makes a locale at load time
        // that it never frees; under a locale other than C it is seen.
        "leak:libp11-kit.so\n";
}

}  // extern "C"
