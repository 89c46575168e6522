// generate.cpp: fills a template with words made from the command table, at
// build time, so that the launcher and the bash completion never keep a
// list of commands of their own.
//
//   cli_generate TEMPLATE OUTPUT
//
// Replaces, in TEMPLATE:
//   @PROJECT_VERSION@             the version
//   @QUORB_COMMANDS@              "list, search, add, ..."
//   @QUORB_COMMAND_CASE@          "list | search | add | ...", a shell case pattern
//   @QUORB_COMPLETION_VALUES@     the options that take a value, as a case pattern
//   @QUORB_COMPLETION_FOLDERS@    those whose value is a folder
//   @QUORB_COMPLETION_FILES@      those whose value is a file
//   @QUORB_COMPLETION_WORDS@      a bash case arm per command setting
//                                 `options` and `others`, and `files` for
//                                 one whose arguments are file names
// Writes OUTPUT whole or not at all; exit status 0, or 1 with a line.
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "command_table.h"

namespace {

// Every option of every command, the shared ones too, once each.
std::vector<const optionSpec*> allOptions() {
    std::vector<const optionSpec*> out = {&diaryOption, &helpOption};
    std::set<std::string> seen = {diaryOption.name, helpOption.name};
    for (const commandSpec& c : commandTable())
        for (const optionSpec& o : c.options)
            if (o.name && seen.insert(o.name).second) out.push_back(&o);
    return out;
}

std::string joined(const std::vector<std::string>& words, const char* between) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : between) + w;
    return out;
}

// The options whose value is of `kind` (any value when `anyValue`).
std::string optionPattern(bool anyValue, valueKind kind) {
    std::vector<std::string> names;
    for (const optionSpec* o : allOptions())
        if (o->value && (anyValue || o->kind == kind)) names.push_back(std::string("--") + o->name);
    return joined(names, " | ");
}

std::string completionArms() {
    std::vector<std::string> names;
    for (const commandSpec& c : commandTable()) names.push_back(c.name);
    std::string out = "        \"\") options=\"--diary --help --version\"; others=\"" + joined(names, " ") + "\" ;;\n";
    for (const commandSpec& c : commandTable()) {
        std::vector<std::string> options;
        for (const optionSpec& o : c.options)
            if (o.name) options.push_back(std::string("--") + o.name);
        options.push_back("--diary");
        options.push_back("--help");
        std::string others, files;
        switch (c.completes) {
        case argumentKind::nothing: break;
        case argumentKind::words: others = c.words; break;
        case argumentKind::removedNumbers: others = "$(_quorb_diary_numbers \"$program\" \"${diary[@]}\" removed)"; break;
        case argumentKind::entryNumbers:
            others = "$(_quorb_diary_numbers \"$program\" \"${diary[@]}\" list --numbered)";
            break;
        case argumentKind::files: files = "; files=yes"; break;
        }
        out += std::string("        ") + c.name + ") options=\"" + joined(options, " ") + "\"; others=\"" + others +
               "\"" + files + " ;;";
        out += "\n";
    }
    return out + "        *) ;;";
}

void replaceAll(std::string* text, const std::string& what, const std::string& with) {
    for (size_t at = text->find(what); at != std::string::npos; at = text->find(what, at + with.size()))
        text->replace(at, what.size(), with);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cli_generate TEMPLATE OUTPUT\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "cli_generate: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string text = read.str();
    std::vector<std::string> names;
    for (const commandSpec& c : commandTable()) names.push_back(c.name);
    replaceAll(&text, "@PROJECT_VERSION@", QUORB_VERSION);
    replaceAll(&text, "@QUORB_COMMANDS@", joined(names, ", "));
    replaceAll(&text, "@QUORB_COMMAND_CASE@", joined(names, " | "));
    replaceAll(&text, "@QUORB_COMPLETION_VALUES@", optionPattern(true, valueKind::none));
    replaceAll(&text, "@QUORB_COMPLETION_FOLDERS@", optionPattern(false, valueKind::folder));
    replaceAll(&text, "@QUORB_COMPLETION_FILES@", optionPattern(false, valueKind::file));
    replaceAll(&text, "@QUORB_COMPLETION_WORDS@", completionArms());
    const std::string temporary = std::string(argv[2]) + ".new";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out || std::rename(temporary.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "cli_generate: cannot write %s\n", argv[2]);
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
