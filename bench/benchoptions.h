#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QList>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

// A benchmark's options. A mistyped one would otherwise measure something other than what was
// asked for, so anything it can't use ends the program with exit status 2 and the usage.
class BenchOptions
{
public:
    BenchOptions(const char *program, const QString &description)
        : m_program(program)
    {
        m_parser.setApplicationDescription(description);
        m_parser.addHelpOption();
    }

    QCommandLineOption add(const QString &name, const QString &description,
                           const QString &valueName, const QString &defaultValue)
    {
        const QCommandLineOption option(name, description, valueName, defaultValue);
        m_parser.addOption(option);
        return option;
    }

    // An option that takes no value.
    QCommandLineOption addFlag(const QString &name, const QString &description)
    {
        const QCommandLineOption option(name, description);
        m_parser.addOption(option);
        return option;
    }
    bool isSet(const QCommandLineOption &option) const { return m_parser.isSet(option); }

    // --mode: text, hex or both, as every benchmark of the receive path takes it.
    QCommandLineOption addMode()
    {
        return add(QStringLiteral("mode"), QStringLiteral("text, hex or both (both)."),
                   QStringLiteral("mode"), QStringLiteral("both"));
    }
    QString mode(const QCommandLineOption &option) const
    {
        return choice(option,
                      {QStringLiteral("text"), QStringLiteral("hex"), QStringLiteral("both")});
    }

    // Reads the arguments; --help answers and exits 0, and a stray argument is refused.
    void process(const QCoreApplication &app)
    {
        if (!m_parser.parse(app.arguments()))
            refuse(m_parser.errorText());
        if (m_parser.isSet(QStringLiteral("help")) || m_parser.isSet(QStringLiteral("help-all")))
            m_parser.showHelp(0);
        if (!m_parser.positionalArguments().isEmpty())
            refuse(QStringLiteral("unexpected argument \"%1\"")
                       .arg(m_parser.positionalArguments().first()));
    }

    [[noreturn]] void refuse(const QString &why) const
    {
        std::fprintf(stderr, "%s: %s\n\n%s", m_program, qPrintable(why),
                     qPrintable(m_parser.helpText()));
        std::exit(2);
    }

    // A whole number from least to most, in the unit named.
    qint64 whole(const QCommandLineOption &option, qint64 least, qint64 most,
                 const char *unit) const
    {
        return wholeIn(option, m_parser.value(option), least, most, unit);
    }

    // A comma-separated list of whole numbers from least to most, none left out.
    QList<qint64> wholeList(const QCommandLineOption &option, qint64 least, qint64 most,
                            const char *unit) const
    {
        QList<qint64> values;
        for (const QString &item : m_parser.value(option).split(QLatin1Char(',')))
            values.append(wholeIn(option, item.trimmed(), least, most, unit));
        return values;
    }

    // One of the words given.
    QString choice(const QCommandLineOption &option, const QStringList &words) const
    {
        const QString value = m_parser.value(option);
        if (!words.contains(value))
            refuse(QStringLiteral("--%1 takes %2, not \"%3\"")
                       .arg(option.names().first(), words.join(QLatin1String(", ")), value));
        return value;
    }

private:
    qint64 wholeIn(const QCommandLineOption &option, const QString &text, qint64 least, qint64 most,
                   const char *unit) const
    {
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        if (!ok || value < least || value > most)
            refuse(QStringLiteral("--%1 takes a whole number of %2 from %3 to %4, not \"%5\"")
                       .arg(option.names().first(), QLatin1String(unit))
                       .arg(least)
                       .arg(most)
                       .arg(text));
        return value;
    }

    const char *m_program;
    QCommandLineParser m_parser;
};
