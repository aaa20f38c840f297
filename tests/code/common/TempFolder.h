/*
 * Creates a uniquely named folder on construction, writes input files into it on request and
 * deletes the whole tree on destruction. The writing methods return full paths as strings, which
 * are usable only while the object lives.
 */
#pragma once

// A private temporary folder for analyzer tests, removed with everything in it at the end.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace qe_repair_report_tests {

class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp replaces the six X characters in place, so the string must be writable;
        // afterwards it holds the real folder name.
        std::string pattern = (std::filesystem::temp_directory_path() / "qe-report-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempFolder()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // With two owners, the first to be destroyed would delete the folder the other still uses.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string operator/(std::string_view name) const { return (m_path / name).string(); }

    // Writes bytes to name and returns the full path.
    std::string write(std::string_view name, std::string_view bytes) const
    {
        const std::string file = *this / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + file);
        return file;
    }

    // A sparse file of size bytes: zeros (a hole) except the given patches.
    struct Patch {
        uint64_t offset;
        // Only a view: the bytes must stay alive until writeSparse returns.
        std::string_view bytes;
    };
    std::string writeSparse(std::string_view name, uint64_t size,
                            std::initializer_list<Patch> patches = {}) const
    {
        const std::string file = *this / name;
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            throw std::runtime_error("cannot create " + file);
        bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
        for (const Patch& patch : patches) {
            // A short write counts as a failure, and after the first failure the remaining patches
            // are skipped.
            ok = ok && ::pwrite(fd, patch.bytes.data(), patch.bytes.size(),
                                static_cast<off_t>(patch.offset)) ==
                           static_cast<ssize_t>(patch.bytes.size());
        }
        ::close(fd);
        // Checked after the close, so that throwing does not leak the descriptor.
        if (!ok)
            throw std::runtime_error("cannot write " + file);
        return file;
    }

private:
    std::filesystem::path m_path;
};

}  // namespace qe_repair_report_tests
