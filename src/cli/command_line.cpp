// command_line.cpp: getopt_long, once for the program's own options and
// once more, restarted, for the command's.
#include "command_line.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "cli.h"

const std::string* commandLine::value(const char* name) const {
    auto it = options.find(name);
    return it == options.end() ? nullptr : &it->second;
}

namespace {

// The options one getopt_long pass knows: each spec's index is its `val`.
struct optionSet {
    std::vector<const optionSpec*> specs;
    std::vector<option> longs;

    void add(const optionSpec* spec) {
        specs.push_back(spec);
        longs.push_back(option{spec->name, spec->value ? required_argument : no_argument, nullptr,
                               int(specs.size() - 1) + firstValue});
    }
    const option* table() {
        longs.push_back(option{nullptr, 0, nullptr, 0});
        return longs.data();
    }
    // Well above any character, so a value never meets a short option's.
    static constexpr int firstValue = 0x1000;
};

// The long name as typed in `word` ("--out=x" gives "out").
std::string typedName(const char* word) {
    const char* name = word + 2;
    const char* end = std::strchr(name, '=');
    return end ? std::string(name, size_t(end - name)) : std::string(name);
}

// One pass of getopt_long over argv[1..]. `optstring` starts with "-"
// (arguments returned in order, as POSIXLY_CORRECT cannot change) or "+"
// (stop at the first argument), then ":" (a missing value is told apart).
// Options go to *line; arguments to *arguments. `where` names the command
// for messages ("" for the program's own); `help` is what --help asks for.
// Returns the index of the first word not read, or -1 after a message.
int readOptions(int argc, char** argv, const char* optstring, optionSet& set, const char* where, commandLine* line,
                std::vector<std::string>* arguments) {
    const option* longs = set.table();
    const std::string tryHelp = std::string("; try quorb-diary ") + (*where ? where : "") + (*where ? " " : "") + "--help";
    opterr = 0;
    optind = 0;  // restarts getopt, which also reads POSIXLY_CORRECT again
    for (;;) {
        const int before = optind == 0 ? 1 : optind;
        int index = -1;
        const int got = getopt_long(argc, argv, optstring, longs, &index);
        if (got == -1) return optind;
        if (got == 1) {  // an argument, in its place among the options
            arguments->push_back(optarg);
            continue;
        }
        const char* word = before < argc ? argv[before] : "";
        const bool isLong = std::strncmp(word, "--", 2) == 0;
        if (got == '?' || got == ':') {
            const std::string shown = isLong ? "--" + typedName(word) : std::string("-") + char(optopt);
            if (got == ':') {
                const optionSpec* spec = nullptr;
                for (const optionSpec* s : set.specs)
                    if (shown == std::string("--") + s->name) spec = s;
                complain("%s needs a value%s%s%s%s", shown.c_str(), spec ? " (" : "", spec ? spec->value : "",
                         spec ? ")" : "", tryHelp.c_str());
            } else {
                bool known = false;
                for (const optionSpec* s : set.specs)
                    if (isLong && typedName(word) == s->name) known = true;
                if (known)
                    complain("%s takes no value, not \"%s\"%s", shown.c_str(), std::strchr(word, '=') + 1,
                             tryHelp.c_str());
                else if (isLong || !*where)
                    complain("unknown option \"%s\"%s%s%s", shown.c_str(), *where ? " for " : "",
                             where, tryHelp.c_str());
                else  // as likely a name such as "-5" or "-dash"
                    complain("unknown option \"%s\"%s%s%s for %s; an argument that begins with \"-\" goes after "
                             "\"--\"%s", shown.c_str(), std::strlen(word) > 2 ? " in \"" : "",
                             std::strlen(word) > 2 ? word : "", std::strlen(word) > 2 ? "\"" : "", where,
                             tryHelp.c_str());
            }
            return -1;
        }
        if (got == 'V') {
            line->options["version"] = "";
            continue;
        }
        const optionSpec* spec = got == 'h' ? &helpOption : set.specs[size_t(got - optionSet::firstValue)];
        // getopt_long takes any unambiguous beginning; ours are whole words.
        if (isLong && typedName(word) != spec->name) {
            complain("unknown option \"%s\"%s%s (did you mean --%s?)%s", typedName(word).insert(0, "--").c_str(),
                     *where ? " for " : "", where, spec->name, tryHelp.c_str());
            return -1;
        }
        if (spec->value && isLong && !std::strchr(word, '=') && optarg[0] == '-' && optarg[1] != '\0') {
            const bool named = spec->kind == valueKind::file || spec->kind == valueKind::folder;
            complain("--%s needs a value (%s), not the option \"%s\"%s%s%s%s%s", spec->name, spec->value, optarg,
                     named ? "; one of that name is --" : "", named ? spec->name : "", named ? " ./" : "",
                     named ? optarg : "", tryHelp.c_str());
            return -1;
        }
        if (spec->value && optarg[0] == '\0') {
            complain("--%s needs a value (%s)%s", spec->name, spec->value, tryHelp.c_str());
            return -1;
        }
        line->options[spec->name] = spec->value ? optarg : "";
    }
}

void addOptions(optionSet& set, const commandSpec& c) {
    for (const optionSpec& o : c.options)
        if (o.name) set.add(&o);
    set.add(&diaryOption);
    set.add(&helpOption);
}

}  // namespace

parsed parseCommandLine(int argc, char** argv, commandLine* line) {
    *line = commandLine();
    // The program's own options stop at the first argument, the command.
    static const optionSpec versionOption = {"version", nullptr, valueKind::none, "the version"};
    optionSet own;
    own.add(&diaryOption);
    own.add(&helpOption);
    own.add(&versionOption);
    std::vector<std::string> none;
    const int at = readOptions(argc, argv, "+:hV", own, "", line, &none);
    if (at < 0) return parsed::refused;
    if (line->has("help")) {
        std::fputs(programUsage().c_str(), stdout);
        return parsed::answered;
    }
    if (line->has("version")) {
        std::printf("quorb-diary (Quorb Organiser) %s\n", QUORB_VERSION);
        return parsed::answered;
    }
    if (at >= argc) {
        complain("which command? try quorb-diary --help");
        return parsed::refused;
    }
    const commandSpec* c = findCommand(argv[at]);
    if (!c) {
        complain("unknown command \"%s\"; try quorb-diary --help", argv[at]);
        return parsed::refused;
    }
    const std::string diary = line->has("diary") ? line->options["diary"] : "";
    line->options.clear();

    // The command's words, as if they were a program's of their own.
    std::vector<char*> words(argv + at, argv + argc);
    words.push_back(nullptr);
    optionSet set;
    addOptions(set, *c);
    std::vector<std::string> arguments;
    const int end = readOptions(int(words.size() - 1), words.data(), "-:h", set, c->name, line, &arguments);
    if (end < 0) return parsed::refused;
    for (int i = end; i < int(words.size() - 1); ++i) arguments.push_back(words[size_t(i)]);
    if (line->has("help")) {
        std::fputs(commandUsage(*c).c_str(), stdout);
        return parsed::answered;
    }
    line->command = c;
    line->diary = line->has("diary") ? line->options["diary"] : diary;
    line->options.erase("diary");
    line->arguments = arguments;
    const int n = int(arguments.size());
    if (n < c->leastArguments || n > c->mostArguments) {
        if (c->mostArguments == 0)
            complain("%s takes no arguments, not \"%s\"; try quorb-diary %s --help", c->name, arguments[0].c_str(),
                     c->name);
        else
            complain("%s takes %s; try quorb-diary %s --help", c->name, c->arguments, c->name);
        return parsed::refused;
    }
    return parsed::run;
}
