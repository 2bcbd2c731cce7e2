// minimal-writer RECIPE OUT: the plainest C++ way to write the bytes of a
// standalone run. RECIPE holds the first line, the number of directories,
// the directory prefix and then the lines of one directory's loops.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char *argv[])
{
    if (argc != 3)
        return 2;
    std::ifstream in(argv[1]);
    std::string first, count, prefix, line;
    std::getline(in, first);
    std::getline(in, count);
    std::getline(in, prefix);
    std::vector<std::string> block;
    while (std::getline(in, line))
        block.push_back(line);

    std::ofstream out(argv[2], std::ios::binary);
    out << first << '\n';
    const int dirs = std::stoi(count);
    char dir[32];
    for (int d = 0; d < dirs; ++d) {
        std::snprintf(dir, sizeof dir, "%05d", d);
        out << "opt cdi '" << prefix << dir << "'\n";
        for (const std::string &l : block)
            out << l << '\n';
    }
    return out.good() ? 0 : 1;
}
