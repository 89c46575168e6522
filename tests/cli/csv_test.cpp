// The CSV export's cells, byte for byte, for what no diary file can hand the
// real program (its reader blanks a carriage return): a cell that begins
// with one is a formula's hiding place, so it gets the apostrophe too.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "export.h"

namespace {

TEST(ExportCsv, CellsThatBeginLikeAFormulaAreText) {
    struct Case {
        const char* what;
        myDate date;
        const char* name;  // Latin-1, as a field holds it
        const char* desc;
        const char* line;  // the CSV line, CRLF aside
    };
    const Case cases[] = {
        {"a carriage return first", {1, 1, 2026}, "\rx", "", "1,1,2026,\"'\rx\","},
        {"a carriage return later", {1, 1, 2026}, "a\rx", "", "1,1,2026,\"a\rx\","},
        {"a tab first", {1, 1, 2026}, "\tx", "", "1,1,2026,'\tx,"},
        {"equals, then a comma", {1, 1, 2026}, "=1,2", "", "1,1,2026,\"'=1,2\","},
        {"a negative day", {-5, 1, 2026}, "x", "-5", "'-5,1,2026,x,'-5"},
        {"a plain word", {1, 1, 2026}, "Dentist", "", "1,1,2026,Dentist,"},
    };
    for (const Case& c : cases) {
        organiser o;
        char name[mx] = {}, desc[mx2] = {};
        std::snprintf(name, sizeof name, "%s", c.name);
        std::snprintf(desc, sizeof desc, "%s", c.desc);
        o.entries[1].set(c.date, name, desc);
        o.eNum = 1;
        EXPECT_EQ(exportCsv(o), std::string("day,month,year,name,description\r\n") + c.line + "\r\n") << c.what;
    }
}

}  // namespace
