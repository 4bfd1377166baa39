// The tree's includes run downward: no circle of files (NAME.h and
// NAME.cc are one file), and no directory includes one above it. Read
// from the sources as they are (scripts/include-graph prints the same
// graph for a person).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Graph = std::map<std::string, std::set<std::string>>;

const char* const DIRS[] = {"app", "common", "device", "mempak", "pak", "pak/commands", "port"};

// The directory of DIRS a file or unit lies in: the longest that holds it.
std::string dir_of(const std::string& path) {
    std::string dir;
    for (const char* candidate : DIRS) {
        const std::string prefix = std::string(candidate) + "/";
        if (path.rfind(prefix, 0) == 0 && path.find('/', prefix.size()) == std::string::npos &&
            prefix.size() > dir.size() + 1) {
            dir = candidate;
        }
    }
    return dir;
}

std::string unit_of(const std::string& path) {
    return path.substr(0, path.rfind('.'));
}

Graph include_graph() {
    const fs::path root = SOURCE_DIR;
    Graph graph;
    for (const char* dir : DIRS) {
        for (const fs::directory_entry& entry : fs::directory_iterator(root / dir)) {
            const std::string name = entry.path().filename().string();
            const std::string ext = entry.path().extension().string();
            if (ext != ".h" && ext != ".cc") {
                continue;
            }
            const std::string unit = unit_of(std::string(dir) + "/" + name);
            std::set<std::string>& edges = graph[unit];
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                const std::string mark = "#include \"";
                if (line.rfind(mark, 0) != 0) {
                    continue;
                }
                const std::string included =
                    line.substr(mark.size(), line.find('"', mark.size()) - mark.size());
                if (fs::exists(root / included) && unit_of(included) != unit) {
                    edges.insert(unit_of(included));
                }
            }
        }
    }
    return graph;
}

// Whether a circle of files runs through `node` or the files it
// includes, depth first; `path` then ends with it. `done` holds the files
// already seen to lead to none.
bool find_circle(const Graph& graph, const std::string& node, std::vector<std::string>& path,
                 std::set<std::string>& done) {
    for (const std::string& on : path) {
        if (on == node) {
            path.push_back(node);
            return true;
        }
    }
    if (done.count(node)) {
        return false;
    }
    path.push_back(node);
    const auto it = graph.find(node);
    if (it != graph.end()) {
        for (const std::string& next : it->second) {
            if (find_circle(graph, next, path, done)) {
                return true;
            }
        }
    }
    path.pop_back();
    done.insert(node);
    return false;
}

TEST(IncludeGraph, HasNoCircleOfFiles) {
    const Graph graph = include_graph();
    ASSERT_GT(graph.size(), 30u);  // the tree was found
    std::set<std::string> done;
    for (const auto& [node, edges] : graph) {
        std::vector<std::string> path;
        if (find_circle(graph, node, path, done)) {
            // From the first time the file it closes on is met.
            const auto start = std::find(path.begin(), path.end(), path.back());
            std::string text;
            for (auto file = start; file != path.end(); ++file) {
                text += (text.empty() ? "" : " -> ") + *file;
            }
            ADD_FAILURE() << "a circle of files: " << text;
            return;
        }
    }
}

TEST(IncludeGraph, RunsDownward) {
    // What each directory may include besides itself.
    const std::map<std::string, std::set<std::string>> below = {
        {"common", {}},
        {"port", {}},
        {"mempak", {"common"}},
        {"device", {"port", "mempak", "common"}},
        {"pak", {"mempak", "common"}},
        // The commands, apart from the rooms they share; the rooms never
        // include a command.
        {"pak/commands", {"pak", "mempak", "common"}},
        {"app", {"device", "port", "mempak", "common"}},
    };
    for (const auto& [node, edges] : include_graph()) {
        const std::string dir = dir_of(node);
        for (const std::string& included : edges) {
            const std::string to = dir_of(included);
            EXPECT_TRUE(to == dir || below.at(dir).count(to)) << node << " includes " << included;
        }
    }
}

}  // namespace
