/*
 * Puts archive names through one test, windowsNameProblem, at two moments. Before packing,
 * warnAboutWindowsNames walks the items and prints a line for each bad name without stopping
 * anything. For a finished archive, windowsNameRefusal first looks at the stub's leading bytes,
 * then lets the engine list the entries and turns the first bad name into a message for the
 * caller.
 */
#include "tools/windows_name_check.h"

#include <cstdio>
#include <fstream>

#include "engine/archive_engine.h"
#include "files/windows_names.h"
#include "tools/tool_common.h"

namespace zbx::tool {
namespace {

bool isWindowsProgram(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    char magic[2] = {0, 0};
    f.read(magic, 2);
    // The stream tests false when fewer than two bytes could be read, so a file that is absent,
    // empty or one byte long counts as no Windows program.
    return f && magic[0] == 'M' && magic[1] == 'Z';
}

}  // namespace

void warnAboutWindowsNames(const std::vector<WriterItem>& items) {
    for (const WriterItem& item : items) {
        WindowsNameProblem problem = windowsNameProblem(item.storedName.c_str());
        if (problem == kWindowsNameFine) continue;
        std::fprintf(stderr, "zobrix: warning: %s: %s; it cannot be extracted on Windows\n",
                     ansiToUtf8(item.storedName.c_str()).c_str(), windowsNameProblemText(problem));
    }
}

std::string windowsNameRefusal(const std::string& stubPath, const std::string& archivePath) {
    if (!isWindowsProgram(stubPath)) return std::string();
    ArchiveExtractor engine;
    if (engine.open(systemPathOf(archivePath).c_str()) != 0) return std::string();
    EntryList* masks = engine.newList(kListMasks);
    EntryList* entries = engine.newList(kListEntries);
    std::string refusal;
    if (masks && entries && engine.addMask(masks, "*.*") == 0) {
        engine.list(masks, nullptr, nullptr, entries, nullptr);
        for (ListNode* node = entries->first; node && refusal.empty(); node = node->next) {
            const FileEntry* e = static_cast<const FileEntry*>(node->item);
            if (!e || !e->name) continue;
            WindowsNameProblem problem = windowsNameProblem(e->name);
            if (problem != kWindowsNameFine)
                refusal = ansiToUtf8(e->name) + ": " + windowsNameProblemText(problem) +
                          "; the Win32 installer could not extract it (rename the file)";
        }
    }
    // The message already holds its own copy of the name, so the lists can go; they are given back
    // to the engine that made them, before it closes.
    if (masks) engine.freeList(masks);
    if (entries) engine.freeList(entries);
    engine.close();
    return refusal;
}

}  // namespace zbx::tool
