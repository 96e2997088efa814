// A lab (lab/lab.sh) for one test program: built on first use, removed at exit,
// named after the process so programs run side by side don't collide.
#pragma once

#include <string>
#include <vector>

class Lab {
public:
    // Builds the lab once per process; later calls return the same one.
    static Lab& shared();
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    const std::string& name() const { return name_; }
    // Runs a command line inside a node ("c", "r1", ...) and returns its standard
    // output; exitCode receives the command's exit status.
    std::string run(const std::string& node, const std::string& command, int* exitCode = nullptr) const;
    // The test tool inside the client namespace.
    std::string tool(const std::string& arguments, int* exitCode = nullptr) const;
    // Hardware address of an interface of a node, as "aa:bb:cc:dd:ee:ff".
    std::string macOf(const std::string& node, const std::string& interface) const;

private:
    Lab();
    std::string name_;
    bool up_ = false;
};

// Splits text into lines and each line at tabs.
std::vector<std::vector<std::string>> tabLines(const std::string& text);
