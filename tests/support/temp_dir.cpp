/*
 * Moves the whole process into a fresh directory under /tmp and back again, so objects that
 * overlap must be destroyed in reverse order of creation.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TempWorkingDir::TempWorkingDir() {
    previous_ = fs::current_path().string();
    char pattern[] = "/tmp/rts-files-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    dir_ = made ? made : "";
    if (!dir_.empty()) fs::current_path(dir_);
}

TempWorkingDir::~TempWorkingDir() {
    std::error_code ignored;
    // Stepping out comes first, so the process is not left standing in a removed directory.
    fs::current_path(previous_, ignored);
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

void TempWorkingDir::Write(const std::string& relativePath, const std::string& bytes) const {
    const fs::path path = fs::path(dir_) / relativePath;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}
