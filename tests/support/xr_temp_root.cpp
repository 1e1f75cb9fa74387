/*
 * Sets up a private root folder for a test and takes it away again. The constructor makes the
 * folder, points KESTROVA_ROOT at it and copies the staged catalogues in; the destructor puts the
 * variable back before it deletes the folder. The file helpers build their paths from the folder's
 * name and not from the variable, so they keep working while KESTROVA_ROOT names something else.
 * The environment belongs to the whole process, so objects that overlap must end in the reverse
 * order of their making.
 */
#include "support/xr_temp_root.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

std::string XrTempRoot::stage_dir()
{
    // A variable that is set but empty counts as unset, so the compiled-in default is used then
    // too.
    const char* s = std::getenv("XR_STAGE_DIR");
    return (s != nullptr && *s != '\0') ? std::string(s) : std::string(XR_STAGE_DIR_DEFAULT);
}

XrTempRoot::XrTempRoot()
{
    // mkdtemp writes the final name over the six X in place, so it needs a buffer of its own that
    // can be changed.
    std::string templ = (fs::temp_directory_path() / "xr-root-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_dir = templ;
    // The old value is copied before setenv, which may overwrite the text getenv points to. The
    // flag keeps "was unset" apart from "was set to an empty value", so the destructor can restore
    // either.
    if (const char* old = std::getenv("KESTROVA_ROOT")) {
        m_had_root = true;
        m_old_root = old;
    }
    setenv("KESTROVA_ROOT", m_dir.c_str(), 1);

    // Install the compiled catalogues as the program's package would.
    fs::path locale = fs::path(stage_dir()) / "usr/share/locale";
    // Without staged catalogues the root simply stays empty. The parent folder is made first
    // because the copy creates only the last folder of its target path.
    if (fs::exists(locale)) {
        fs::create_directories(m_dir + "/usr/share");
        fs::copy(locale, m_dir + "/usr/share/locale", fs::copy_options::recursive);
    }
}

XrTempRoot::~XrTempRoot()
{
    if (m_had_root)
        setenv("KESTROVA_ROOT", m_old_root.c_str(), 1);
    else
        unsetenv("KESTROVA_ROOT");
    // With an error code remove_all reports a failure instead of throwing, which a destructor must
    // not do; a folder that cannot be deleted is left behind.
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

std::string XrTempRoot::make_dirs(const std::string& absolute) const
{
    // Joined as plain text, so the argument must start with a slash: "/usr/share" gives m_dir +
    // "/usr/share". The path operator / would drop the root in front of an absolute path.
    std::string p = m_dir + absolute;
    fs::create_directories(p);
    return p;
}

std::string XrTempRoot::write_file(const std::string& absolute, const std::string& content) const
{
    fs::path p = m_dir + absolute;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out)
        throw std::runtime_error("cannot write " + p.string());
    return p.string();
}

std::string XrTempRoot::read_file(const std::string& path)
{
    // Read in one go (a character at a time, a program's growing log read
    // at every look cost the tests more than the program).
    std::ifstream in(path, std::ios::binary);
    // For an empty or unreadable file the insertion below puts nothing in and only marks this
    // stream as failed; str() still gives "".
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
