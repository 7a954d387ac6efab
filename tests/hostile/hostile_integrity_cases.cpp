// Hostile rows about what an extraction leaves: volumes cut off, entries
// that land on the archive (or one of its volumes) under another spelling,
// and links planted at the target name.
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "common/engine_types.h"
#include "tests/hostile/hostile_cases.h"
#include "writer/archive_writer.h"

namespace zbx::hostile {
namespace {

namespace fs = std::filesystem;

std::string systemPath(std::string native) {
    std::replace(native.begin(), native.end(), '/', '\\');
    return native;
}

Bytes stored(const std::string& name, const std::string& data) {
    FileFields f;
    f.name = name;
    return fileEntry(f, Bytes(data.begin(), data.end()));
}

// A real multi-volume archive of one entry split over three volumes, with
// volume `cut` (1 = the first after the archive file) cut to half its size.
// The volumes are written for the tool (arch.001, ...) and beside the
// installers built from the first one (setup.001, ...).
Bytes cutVolumes(const Work& w, uint32_t method, uint32_t cut) {
    WriterOptions options;
    options.encoder.method = method;
    options.volumeSize = 48 * 1024;
    ArchiveWriter writer(options);
    writer.addMemory("split.bin", noise(120000, method + 7));
    std::string folder = w.root + "/made";
    fs::create_directories(folder);
    std::string error;
    if (!writer.write(systemPath(folder + "/arch.zbx"), error)) return {};
    Bytes first;
    const std::vector<std::string>& volumes = writer.volumes();
    for (uint32_t k = 0; k < volumes.size(); ++k) {
        std::string native = volumes[k];
        std::replace(native.begin(), native.end(), '\\', '/');
        Bytes bytes = readBytes(native);
        if (k == cut) bytes.resize(bytes.size() / 2);
        if (k == 0) {
            first = bytes;
            continue;
        }
        char ext[16];
        std::snprintf(ext, sizeof ext, ".%03u", k);
        writeBytes(w.root + "/arch" + ext, bytes);
        writeBytes(w.root + "/setup" + ext, bytes);
    }
    fs::remove_all(folder);
    return volumes.size() >= 3 ? first : Bytes{};
}

Case onTheArchive(const std::string& name, const std::string& archiveFile,
                  std::function<void(const Work&, const Bytes&)> prepare) {
    Case c;
    c.name = name;
    c.archiveFile = archiveFile;
    c.errors = {kErrTargetIsArchive};
    c.testFails = false;  // a test writes nothing, so it may read the archive
    c.stub = false;       // the stub extracts into a fresh folder of its own
    c.build = [prepare](const Work& w) {
        Bytes bytes = join({mainHeader(), stored("self.zbx", std::string(100, 's')), endBlock()});
        prepare(w, bytes);
        return bytes;
    };
    return c;
}

}  // namespace

void addIntegrityCases(std::vector<Case>& cases) {
    // A volume cut short (an incomplete download) is damaged data, never a
    // short file: the second volume, and the last one.
    for (uint32_t method : {0u, 3u, 7u}) {
        for (uint32_t cut : {1u, 2u}) {
            Case c;
            c.name = "volume_" + std::to_string(cut) + "_cut_short_method" + std::to_string(method);
            c.errors = {kErrCrc};
            c.build = [method, cut](const Work& w) { return cutVolumes(w, method, cut); };
            cases.push_back(c);
        }
    }

    // The archive under another spelling of its name.
    cases.push_back(onTheArchive("name_equal_to_archive_dotdot", "out/../out/self.zbx",
                                 [](const Work&, const Bytes&) {}));
    cases.push_back(onTheArchive("name_equal_to_archive_via_link", "via-link/self.zbx",
                                 [](const Work& w, const Bytes&) {
                                     fs::create_directory_symlink(w.out(), w.root + "/via-link");
                                 }));
    cases.push_back(onTheArchive(
        "name_equal_to_archive_hard_link", "real.zbx", [](const Work& w, const Bytes& b) {
            writeBytes(w.root + "/real.zbx", b);
            fs::create_hard_link(w.root + "/real.zbx", w.out() + "/self.zbx");
        }));
    {
        // An entry in the first volume named like the second volume.
        Case c;
        c.name = "name_equal_to_next_volume";
        c.archiveFile = "out/arch.zbx";
        c.errors = {kErrTargetIsArchive};
        c.testFails = false;
        c.stub = false;
        c.build = [](const Work& w) {
            writeBytes(w.out() + "/arch.001",
                       join({mainHeader(0x08 | 0x10), stored("b.txt", "second"), endBlock()}));
            return join({mainHeader(0x08), stored("arch.001", "planted"), endBlock()});
        };
        cases.push_back(c);
    }

    {
        // A hard link at the target name to a file outside: replaced, the
        // file outside keeps its bytes.
        Case c;
        c.name = "hard_link_at_target";
        c.outcome = Outcome::kContained;
        c.inside = {"keep.txt"};
        c.stub = false;  // the stub's folder is fresh: no link can be there
        c.build = [](const Work& w) {
            fs::create_hard_link(w.outside() + "/keep.txt", w.out() + "/keep.txt");
            return join({mainHeader(), stored("keep.txt", "planted"), endBlock()});
        };
        cases.push_back(c);
    }
}

}  // namespace zbx::hostile
