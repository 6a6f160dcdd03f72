#pragma once
// Writes JSON text straight into bytes, in the caller's order (a caller that wants sorted keys
// writes them sorted).
//
// The form is fixed, since synchronisation compares payloads byte for byte:
// - strings are UTF-8; '"', '\' and '/' are escaped ("\"", "\\", "\/"), so are the control
//   characters (\b, \f, \n, \r, \t, else \u00xx in lower case); everything else is written as it
//   is. A lone surrogate, which UTF-8 cannot carry, is written as U+FFFD;
// - a whole number below 2^53 in magnitude is written as an integer ("220", "-3", "0" for -0);
//   any other number in its shortest form that reads back as the same double ("0.95", "1e-07",
//   "1e+20"), in exponent form from 2^63 on, so that every number written fits a 64-bit reader;
// - compact: no white space at all; indented: one member or element per line, four spaces per
//   level, ": " after a name, "{\n}" for an empty object (as QJsonDocument::Indented), and a line
//   feed after the root.

#include <QByteArray>
#include <QLatin1StringView>
#include <QStringView>

#include <vector>

namespace brim {

class JsonWriter {
public:
    enum class Format { compact, indented };

    explicit JsonWriter(Format format = Format::compact, qsizetype reserve = 0);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The name of the next member of the current object.
    void key(QLatin1StringView name);

    void string(QStringView text);
    void string(QLatin1StringView text);
    void number(double value);  // finite: the caller checks first
    void integer(qint64 value);
    void boolean(bool value);

    // The text written so far; the writer is empty afterwards.
    QByteArray take();

private:
    void beforeValue();
    void open(char bracket);
    void close(char bracket);
    void newLine(qsizetype level);
    char* grow(qsizetype atMost);
    void shrinkTo(const char* end);

    struct Level {
        bool isObject = false;
        bool empty = true;
    };
    Format format_;
    QByteArray out_;
    std::vector<Level> levels_;
};

}  // namespace brim
