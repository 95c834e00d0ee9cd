#include "config/settings.h"

#include <sys/stat.h>
#include <toml++/toml.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "util/byte_file.h"
#include "util/diagnostics.h"
#include "util/text_file.h"

namespace rte {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

struct Damaged {
    std::string cause;
};

std::string text(const toml::node& n, const char* key) {
    const auto* s = n.as_string();
    if (!s) throw Damaged{std::string("\"") + key + "\" is not a string"};
    return s->get();
}

}  // namespace

std::string Settings::path(const std::string& program) {
    std::string base = env("XDG_CONFIG_HOME");
    // The XDG rule: a relative value is to be ignored.
    if (base.empty() || base.front() != '/') {
        const std::string home = env("HOME");
        if (home.empty()) return {};
        base = home + "/.config";
    }
    return base + "/duotap/" + program + ".toml";
}

Settings Settings::load(const std::string& path, Diagnostics* d) {
    // The file stays in use as far as it reads; the defaults otherwise.
    // Set aside only by the next save (save()), so the words say so.  A
    // file that reads but holds no settings is malformed; one that cannot
    // be read is a file error.
    auto damaged = [&](int line, const std::string& why,
                       Code code = kMalformed) {
        const std::string name =
            std::filesystem::path(path).filename().string();
        tell(d, {.code = code,
                 .subject = path,
                 .line = line,
                 .cause = why + "; the settings are the defaults (" + name +
                          " is kept as " + name +
                          ".damaged when they are next saved)"});
    };
    Settings s;
    if (path.empty()) return s;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return s;
    // A settings file is a few hundred bytes.  Only a regular file of at
    // most kMostBytes is read: a link to /dev/zero once grew the program
    // by a gigabyte a second, a FIFO held the start for ever, and a 50 MB
    // file cost seven times its size before it was found no settings.
    std::string cause;
    const auto whole = util::readBounded(path, kMostBytes, false, cause);
    if (!whole) {
        damaged(0, cause, kFileError);
        s.damaged = true;
        return s;
    }
    try {
        const toml::table root = toml::parse(*whole, path);
        if (const auto* ports = root["ports"].as_table()) {
            if (const auto* n = ports->get("com1")) s.com[0] = text(*n, "com1");
            if (const auto* n = ports->get("com2")) s.com[1] = text(*n, "com2");
        }
        if (const auto* files = root["files"].as_table())
            if (const auto* n = files->get("folder"))
                s.folder = text(*n, "folder");
        if (const auto* values = root["values"].as_table()) {
            for (auto&& [pk, pv] : *values) {
                const auto* controls = pv.as_table();
                const int panel = std::atoi(std::string(pk.str()).c_str());
                if (!controls || panel <= 0)
                    throw Damaged{"values." + std::string(pk.str()) +
                                  " is not a panel's table"};
                for (auto&& [ck, cv] : *controls) {
                    const int control =
                        std::atoi(std::string(ck.str()).c_str());
                    const auto* v = cv.as_integer();
                    if (control <= 0 || !v || v->get() < INT_MIN ||
                        v->get() > INT_MAX)
                        throw Damaged{"values." + std::string(pk.str()) + "." +
                                      std::string(ck.str()) +
                                      " is not a control's value"};
                    s.values[{panel, control}] = static_cast<int>(v->get());
                }
            }
        }
    } catch (const toml::parse_error& e) {
        damaged(static_cast<int>(e.source().begin.line),
                std::string(e.description()));
        s = Settings{};
        s.damaged = true;
    } catch (const Damaged& bad) {
        damaged(0, bad.cause);
        s = Settings{};
        s.damaged = true;
    }
    return s;
}

bool Settings::save(const std::string& path, Diagnostics* d) const {
    if (path.empty()) return true;
    toml::table root;
    toml::table ports;
    if (!com[0].empty()) ports.insert("com1", com[0]);
    if (!com[1].empty()) ports.insert("com2", com[1]);
    if (!ports.empty()) root.insert("ports", std::move(ports));
    if (!folder.empty()) root.insert("files", toml::table{{"folder", folder}});
    toml::table vals;
    for (const auto& [key, v] : values) {
        const std::string panel = std::to_string(key.first);
        if (!vals.contains(panel)) vals.insert(panel, toml::table{});
        vals[panel].as_table()->insert(std::to_string(key.second), v);
    }
    if (!vals.empty()) root.insert("values", std::move(vals));

    std::ostringstream out;
    out << "# Remembered by the program; edited by hand at your own risk.\n"
        << root << "\n";
    const std::string bytes = out.str();

    std::error_code ec;
    if (damaged) {
        // What the user had is kept, not written over.
        std::filesystem::rename(path, path + ".damaged", ec);
        if (ec) {
            tell(d, {.code = kFileError,
                     .subject = path,
                     .err = ec.value(),
                     .cause = ec.message() +
                              "; the damaged file is kept, the settings were "
                              "not saved"});
            return false;
        }
    }
    const std::filesystem::path folderPath =
        std::filesystem::path(path).parent_path();
    std::filesystem::create_directories(folderPath, ec);
    if (ec) {
        tell(d, {.code = kFileError,
                 .subject = folderPath.string(),
                 .err = ec.value(),
                 .cause = ec.message() + "; the settings were not saved"});
        return false;
    }
    return util::writeAtomically(
               path,
               {reinterpret_cast<const unsigned char*>(bytes.data()),
                bytes.size()},
               d) == 0;
}

}  // namespace rte
