#pragma once
// A fresh temporary working directory for tests of the file readers, which
// open paths relative to the working directory. The previous working
// directory is restored and the temporary one removed afterwards.

#include <string>

class TempWorkingDir {
public:
    TempWorkingDir();
    ~TempWorkingDir();
    TempWorkingDir(const TempWorkingDir&) = delete;
    TempWorkingDir& operator=(const TempWorkingDir&) = delete;

    void Write(const std::string& relativePath, const std::string& bytes) const;
    const std::string& path() const { return dir_; }

private:
    std::string previous_;
    std::string dir_;
};
