// A fake processor information for the lgpio layer's board-model test: a `cat` of our own,
// first on PATH, prints the given text whatever its arguments. Programs started while it
// lives inherit it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace epdtest {

inline constexpr char kPi4Cpuinfo[] =
    "processor\t: 0\nHardware\t: BCM2835\nRevision\t: c03111\n"
    "Model\t\t: Raspberry Pi 4 Model B Rev 1.1\n";
inline constexpr char kPi5Cpuinfo[] =
    "processor\t: 0\nRevision\t: d04170\nModel\t\t: Raspberry Pi 5 Model B Rev 1.0\n";

class FakeCpuinfo {
  public:
    explicit FakeCpuinfo(const std::string& cpuinfo) {
        char pattern[] = "/tmp/epd-cpuinfo-XXXXXX";
        dir_ = mkdtemp(pattern);
        std::ofstream(dir_ + "/info") << cpuinfo;
        std::ofstream(dir_ + "/cat") << "#!/bin/sh\nexec /bin/cat '" << dir_ << "/info'\n";
        chmod((dir_ + "/cat").c_str(), 0755);
        const char* path = std::getenv("PATH");
        saved_path_ = path ? path : "/usr/bin:/bin";
        setenv("PATH", (dir_ + ":" + saved_path_).c_str(), 1);
        ++Live();
    }
    ~FakeCpuinfo() {
        --Live();
        setenv("PATH", saved_path_.c_str(), 1);
        unlink((dir_ + "/cat").c_str());
        unlink((dir_ + "/info").c_str());
        rmdir(dir_.c_str());
    }
    FakeCpuinfo(const FakeCpuinfo&) = delete;
    FakeCpuinfo& operator=(const FakeCpuinfo&) = delete;

    // Whether a fake is in place, made by the test or one around it.
    static bool Active() { return Live() > 0; }

  private:
    static int& Live() {
        static int live = 0;
        return live;
    }

    std::string dir_;
    std::string saved_path_;
};

}  // namespace epdtest
