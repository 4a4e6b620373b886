// Writes the reference page of every plugin function that has an argument
// table, and an index; with --check, compares the folder with what it would
// write instead (a page the tables no longer give counts as a difference).
//
//     fh_reference_pages [--check] FOLDER
#include "framehost/kit/arguments.hpp"

#include "cosq/cosq_arguments.hpp"
#include "glyphon/glyphon_arguments.hpp"
#include "kerno/kerno_arguments.hpp"
#include "lissar/lissar_arguments.hpp"
#include "splicor/splicor_arguments.hpp"

#include "compensate/block_fps_arguments.hpp"
#include "compensate/compensate_arguments.hpp"
#include "compensate/degrain_arguments.hpp"
#include "flow/flow_arguments.hpp"
#include "flow/flow_blur_arguments.hpp"
#include "flow/flow_inter_arguments.hpp"
#include "flow/mask_arguments.hpp"
#include "search/analyze_arguments.hpp"
#include "search/recalculate_arguments.hpp"
#include "super/super_arguments.hpp"
#include "vectors/scdetection_arguments.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<fh::kit::FunctionDoc> AllFunctions() {
    std::vector<fh::kit::FunctionDoc> all = {
        kSuperDoc,   kFinestDoc,      kAnalyzeDoc,   kRecalculateDoc, kDegrainDoc,       kCompensateDoc,
        kBlockFPSDoc, kFlowDoc,       kFlowBlurDoc,  kFlowInterDoc,   kFlowFPSDoc,       kMaskDoc,
        kSCDetectionDoc, splicor::kReplace, cosq::kFilter, lissar::kLissar};
    all.insert(all.end(), kerno::kKernoFunctions.begin(), kerno::kKernoFunctions.end());
    all.insert(all.end(), glyphon::kGlyphonFunctions.begin(), glyphon::kGlyphonFunctions.end());
    return all;
}

// File name to content.
std::map<std::string, std::string> Pages() {
    std::map<std::string, std::string> pages;
    std::string index = "# Plugin function reference\n\nGenerated from the argument tables of the plugins "
                        "(docs/reference_pages.cpp); do not edit by hand. Also shown by `framehost plugins NS.FN` "
                        "and as each function's `__doc__`.\n";
    std::string ns;
    for (const fh::kit::FunctionDoc &f : AllFunctions()) {
        const std::string name = std::string(f.ns) + "." + std::string(f.name);
        if (f.ns != ns) index += "\n## " + std::string(f.ns) + "\n";
        ns = std::string(f.ns);
        index += "- [" + name + "](" + name + ".md): " + std::string(fh::kit::FirstSentence(f.summary)) + "\n";
        pages[name + ".md"] = fh::kit::ReferencePage(f);
    }
    pages["README.md"] = index;
    return pages;
}

std::string Read(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

int main(int argc, char **argv) {
    const bool check = argc == 3 && std::string(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: fh_reference_pages [--check] FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[argc - 1];
    const std::map<std::string, std::string> pages = Pages();
    int differences = 0;
    if (check) {
        for (const auto &[name, text] : pages)
            if (Read(folder / name) != text) {
                std::printf("%s differs from its table: rebuild the target reference_pages\n", name.c_str());
                ++differences;
            }
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            if (!pages.count(entry.path().filename().string())) {
                std::printf("%s has no table any more\n", entry.path().filename().string().c_str());
                ++differences;
            }
        std::printf("%zu pages, %d differences\n", pages.size(), differences);
        return differences ? 1 : 0;
    }
    std::filesystem::create_directories(folder);
    for (const auto &[name, text] : pages) std::ofstream(folder / name, std::ios::binary) << text;
    return 0;
}
