// kelo-parse [--dump] FILE...: parses each file and reports the outcome.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kelo_parser/parser.h"
#include "support/tree_dump.h"

int main(int argc, char** argv) {
    bool with_dump = false;
    std::vector<std::string> files;
    // --dump may appear anywhere and any number of times; every other argument, even one starting
    // with a dash, is taken as a file name.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--dump")
            with_dump = true;
        else
            files.emplace_back(arg);
    }
    if (files.empty()) {
        std::cerr << "usage: kelo-parse [--dump] FILE...\n";
        // Exit code 2 marks a usage error, kept apart from 1, which means some file could not be
        // read or parsed.
        return 2;
    }
    int status = 0;
    for (const auto& file : files) {
        // Binary mode keeps line endings unchanged, so the parser sees the file's bytes as stored.
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::cout << file << ": cannot read file\n";
            status = 1;
            continue;
        }
        std::ostringstream text;
        text << in.rdbuf();
        auto program = kelo::parser::parse(text.str());
        if (!program) {
            std::cout << file << ": " << program.error() << '\n';
            status = 1;
            continue;
        }
        std::cout << file << ": ok (" << program->statements.size() << " statements)\n";
        if (with_dump) std::cout << kelo::test::dump(*program) << '\n';
    }
    return status;
}
