// The baseline of the counted heap allocations: a program that does
// nothing, on the C and C++ runtime the tool links (the C++ library
// linked in, as ruvo-sim links it). That runtime sets aside its pool for
// exceptions at start-up, a heap block that is not the tool's.
#include <string>

int main(int argc, char** argv) {
    // A string that could throw, so that the exception support is linked
    // as it is in the tool; it stays within the string itself.
    const std::string name(argc > 8 ? argv[0] : "");
    return static_cast<int>(name.size());
}
