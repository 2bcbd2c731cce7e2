// The Setting.xml reader, and the rules it gives applied to a few lines.
#include "fuzzcheck.h"
#include "session/commandsettings.h"
#include "session/sessionparser.h"
#include "sessioncheck.h"

#include <cstddef>
#include <cstdint>

// Feeds the bytes to parseCommandSettings, checks the value positions and colors of what comes
// back, then parses lines built from its command words and hands the session to checkSession.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The bytes are borrowed, not copied, so input must not outlive this call.
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const CommandSettings settings = parseCommandSettings(input);

    for (const auto &checks : settings.rules) {
        for (const Check &check : checks) {
            // With n = 0 no q can meet the check below, so a line of no words must give no
            // positions.
            for (const int n : {0, 1, 3, 64}) {
                for (const int q : check.valuePositions.positionsIn(n))
                    FUZZ_CHECK(q >= 1 && q <= n);
            }
        }
    }
    for (const NamedColor &color : settings.colors) {
        const bool inRange = color.red >= 0 && color.red <= 255 && color.green >= 0 && color.green <= 255 &&
                             color.blue >= 0 && color.blue <= 255 && color.alpha >= 0 && color.alpha <= 255;
        // Checked both ways: a 256 must make the color invalid, and four numbers within 0 to 255
        // must make it valid.
        FUZZ_CHECK(color.isValid() == inRange);
    }

    // Every configured command word on a few lines of different shapes.
    QStringList lines;
    for (const QString &word : settings.commandWords()) {
        lines.append(word + QStringLiteral(" ses a.ses b c d e f"));
        lines.append(QStringLiteral("s[all]:") + word + QStringLiteral(" x y;") + word +
                     QStringLiteral(" ses {A} z"));
        lines.append(QStringLiteral("!") + word);
        // Three lines go in per word before this test, so the list ends at 303 lines at most.
        if (lines.size() > 300)
            break;
    }
    const Session session = parseSession(QStringLiteral("/fuzz/a.ses"), lines, settings);
    checkSession(session, settings.commandWords());
    return 0;
}
