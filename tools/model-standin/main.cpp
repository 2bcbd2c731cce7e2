// A model in Animator's place, for studies whose jobs write numbers.
//
//   model-standin -s FILE
//
// Carries out FILE's lines in order (a selection prefix "s[..]v[..]:" or a
// page number "0:" before the command, and lines starting with "$", are
// passed over):
//   opt cdi DIR              later relative names are relative to DIR
//   set NAME VALUE           the input NAME holds VALUE, a number
//   mod FUNCTION [NAME...]   evaluates FUNCTION at the named inputs (x1, x2,
//                            ... when none are named): ishigami (a = 7,
//                            b = 0.1, inputs in [-pi, pi]), branin (x1 in
//                            [-5, 10], x2 in [0, 15]), hartmann6 (inputs in
//                            [0, 1])
//   wri txt FILE, wri csv FILE
//                            writes the last result as one number and a line
//                            end, the shortest text that reads back as it,
//                            making the folders FILE needs
//   wri txt FILE TEXT        writes TEXT and a line end
//   standin exit CODE        ends here with CODE
//   standin log FILE         appends the inputs as one line "x1=1 x2=2", so
//                            that a test can count the runs of each loop
//   standin hold DIR         waits while DIR holds a file of the name of the
//                            last file written, so that a test can stop its
//                            caller while chosen loops still run
// Anything else is passed over, so a session written for Animator runs too.
// A value that is no number, an unknown function or an unwritable file end
// it with status 2 and a line on standard error, writing nothing more.
// model-standin.xml beside it is the command settings file for its sessions.

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Inputs = std::vector<double>;

double ishigami(const Inputs &x)
{
    const double a = 7;
    const double b = 0.1;
    return std::sin(x[0]) + a * std::sin(x[1]) * std::sin(x[1]) + b * std::pow(x[2], 4) * std::sin(x[0]);
}

double branin(const Inputs &x)
{
    const double pi = std::numbers::pi;
    const double b = 5.1 / (4 * pi * pi);
    const double c = 5 / pi;
    const double t = 1 / (8 * pi);
    const double u = x[1] - b * x[0] * x[0] + c * x[0] - 6;
    return u * u + 10 * (1 - t) * std::cos(x[0]) + 10;
}

double hartmann6(const Inputs &x)
{
    static const double alpha[4] = {1.0, 1.2, 3.0, 3.2};
    static const double a[4][6] = {{10, 3, 17, 3.5, 1.7, 8},
                                   {0.05, 10, 17, 0.1, 8, 14},
                                   {3, 3.5, 1.7, 10, 17, 8},
                                   {17, 8, 0.05, 10, 0.1, 14}};
    static const double p[4][6] = {{0.1312, 0.1696, 0.5569, 0.0124, 0.8283, 0.5886},
                                   {0.2329, 0.4135, 0.8307, 0.3736, 0.1004, 0.9991},
                                   {0.2348, 0.1451, 0.3522, 0.2883, 0.3047, 0.6650},
                                   {0.4047, 0.8828, 0.8732, 0.5743, 0.1091, 0.0381}};
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
        double inner = 0;
        for (int j = 0; j < 6; ++j)
            inner += a[i][j] * (x[j] - p[i][j]) * (x[j] - p[i][j]);
        sum += alpha[i] * std::exp(-inner);
    }
    return -sum;
}

struct Function
{
    const char *name;
    std::size_t inputs;
    double (*evaluate)(const Inputs &);
};
const Function functions[] = {{"ishigami", 3, ishigami}, {"branin", 2, branin}, {"hartmann6", 6, hartmann6}};

std::vector<std::string> wordsOf(const std::string &line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Values may come quoted, as a table cell can hold them.
std::string unquoted(std::string word)
{
    if (word.size() >= 2 && (word.front() == '"' || word.front() == '\'') && word.back() == word.front())
        return word.substr(1, word.size() - 2);
    return word;
}

std::optional<double> numberOf(const std::string &text)
{
    const char *begin = text.data();
    const char *end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

int fail(const std::string &why)
{
    std::cerr << "model-standin: " << why << '\n';
    return 2;
}

int run(const std::string &sessionFile)
{
    std::ifstream session(sessionFile);
    if (!session)
        return fail("cannot read " + sessionFile);
    std::filesystem::path folder = std::filesystem::current_path();
    std::map<std::string, double> inputs;
    std::optional<double> result;
    std::filesystem::path lastWritten;
    for (std::string line; std::getline(session, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("s[", 0) == 0)
            if (const std::size_t colon = line.find(':'); colon != std::string::npos)
                line.erase(0, colon + 1);
        // A page number before the command, as "0:wri txt ..." has.
        if (const std::size_t digits = line.find_first_not_of("0123456789");
            digits != 0 && digits != std::string::npos && line[digits] == ':')
            line.erase(0, digits + 1);
        const std::vector<std::string> words = wordsOf(line);
        if (words.empty() || words[0].front() == '$')
            continue;
        if (words[0] == "opt" && words.size() >= 3 && words[1] == "cdi") {
            folder = folder / unquoted(words[2]);
        } else if (words[0] == "set" && words.size() >= 3) {
            const std::optional<double> value = numberOf(unquoted(words[2]));
            if (!value)
                return fail(words[1] + " is not a number: \"" + words[2] + "\"");
            inputs[words[1]] = *value;
        } else if (words[0] == "mod" && words.size() >= 2) {
            const Function *function = nullptr;
            for (const Function &f : functions)
                if (words[1] == f.name)
                    function = &f;
            if (!function)
                return fail("no function \"" + words[1] + "\": ishigami, branin or hartmann6");
            Inputs x;
            for (std::size_t i = 0; i < function->inputs; ++i) {
                const std::string name = i + 2 < words.size() ? words[i + 2] : "x" + std::to_string(i + 1);
                const auto found = inputs.find(name);
                if (found == inputs.end())
                    return fail(std::string(function->name) + " needs the input " + name);
                x.push_back(found->second);
            }
            result = function->evaluate(x);
        } else if (words[0] == "wri" && words.size() >= 4 && words[1] == "txt") {
            // A text of its own, as the lines that mark a job done write.
            const std::filesystem::path path = folder / unquoted(words[2]);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << unquoted(words[3]) << '\n';
            out.close();
            if (!out)
                return fail("cannot write " + path.string());
        } else if (words[0] == "wri" && words.size() >= 3 && (words[1] == "txt" || words[1] == "csv")) {
            if (!result)
                return fail("nothing to write: no mod line before \"" + line + "\"");
            const std::filesystem::path path = folder / unquoted(words[2]);
            std::error_code ignored;
            std::filesystem::create_directories(path.parent_path(), ignored);
            std::array<char, 64> text{};
            const auto written = std::to_chars(text.data(), text.data() + text.size(), *result);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(text.data(), written.ptr - text.data());
            out.put('\n');
            out.close();
            if (!out)
                return fail("cannot write " + path.string());
            lastWritten = path;
        } else if (words[0] == "standin" && words.size() >= 3 && words[1] == "exit") {
            return std::atoi(words[2].c_str());
        } else if (words[0] == "standin" && words.size() >= 3 && words[1] == "log") {
            std::string text;
            for (const auto &[name, value] : inputs)
                text += (text.empty() ? "" : " ") + name + '=' + std::to_string(value);
            std::ofstream out(folder / unquoted(words[2]), std::ios::binary | std::ios::app);
            out << text << '\n';
            out.close();
            if (!out)
                return fail("cannot append to " + (folder / unquoted(words[2])).string());
        } else if (words[0] == "standin" && words.size() >= 3 && words[1] == "hold") {
            const std::filesystem::path gate = folder / unquoted(words[2]) / lastWritten.filename();
            std::error_code ignored;
            while (!lastWritten.empty() && std::filesystem::exists(gate, ignored))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3 || std::string(argv[1]) != "-s") {
        std::cerr << "usage: model-standin -s FILE\n";
        return 2;
    }
    return run(argv[2]);
}
