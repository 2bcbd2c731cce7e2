// The value texts of --vary and Generate Loops, and the studies made of them.
#include "fuzzcheck.h"
#include "study/study.h"

#include <cstddef>
#include <cstdint>

// Checks one row's value text by itself first, then plans a two-row study from both texts, whether
// or not the first one parsed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The first byte picks the mode; the rest is the text, cut in two rows at a NUL.
    if (size == 0)
        return 0;
    // The remainder keeps the cast within 0 to 2: a first byte of 7 gives mode 1.
    const StudyMode mode = StudyMode(data[0] % 3);
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const qsizetype cut = input.indexOf(QChar(0));
    const QString first = cut < 0 ? input : input.left(cut);
    // Without a NUL the second row gets an empty text; a further NUL stays inside the second text.
    const QString second = cut < 0 ? QString() : input.mid(cut + 1);

    QString why;
    const auto parsed = parseValueSpec(first, &why);
    FUZZ_CHECK(parsed.has_value() == why.isEmpty());
    // values() builds the whole list, so a longer one is left out here; its text still goes to
    // planStudy below.
    if (parsed && parsed->count() <= 2000) {
        const QStringList values = parsed->values();
        FUZZ_CHECK(values.size() == parsed->count());
        qint64 characters = 0;
        for (qsizetype i = 0; i < values.size(); ++i) {
            characters += values.at(i).size();
            FUZZ_CHECK(values.at(i) == parsed->value(i));
            // Counting scans the whole list for each value, so just the first 50 are compared.
            if (i < 50)
                FUZZ_CHECK(parsed->countOf(values.at(i)) == values.count(values.at(i)));
        }
        FUZZ_CHECK(parsed->textSize() >= characters);
    }

    const StudyPlan plan = planStudy({{0, QStringLiteral("1.a"), first}, {1, QStringLiteral("2.b"), second}},
                                     mode, {QStringLiteral("0"), QStringLiteral("x")}, 2, 0);
    if (!plan.ok())
        return 0;
    FUZZ_CHECK(plan.loopCount >= 0 && plan.loopCount <= maxStudyLoops);
    // A plan of 5000 loops must give 200 here, and one of 12 must give 12.
    const QList<QStringList> loops = studyLoops(plan, 200);
    FUZZ_CHECK(loops.size() == std::min<qint64>(200, plan.loopCount));
    for (const QStringList &loop : loops)
        FUZZ_CHECK(loop.size() == 2);
    return 0;
}
