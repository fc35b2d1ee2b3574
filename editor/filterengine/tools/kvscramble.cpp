// kvscramble: prepares an effect script for installation. Reads the plain
// script (UTF-8), scrambles it character by character with the editor's key
// and writes one byte per character, the form the editor reads.
//
//   kvscramble <plain script> <scrambled script>
//
// A character outside Latin-1 has no byte of its own in the stored form (the
// editor would read it as the byte 0), so such a script is refused with its
// line and column instead of being written damaged; so is text that is not
// valid UTF-8. The output is replaced whole or not at all.

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QTextCodec>

#include <cstdio>

#include "ScriptScramble.h"

namespace {

enum ExitCode { kOk = 0, kUsage = 1, kReadFailed = 2, kNotLatin1 = 3, kWriteFailed = 4 };

void fail(const QString& text) { std::fprintf(stderr, "kvscramble: %s\n", text.toLocal8Bit().constData()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kvscramble <plain script> <scrambled script>\n");
    return kUsage;
  }
  const QString inPath = QString::fromLocal8Bit(argv[1]);
  const QString outPath = QString::fromLocal8Bit(argv[2]);

  QFile in(inPath);
  if (!in.open(QIODevice::ReadOnly)) {
    fail(QStringLiteral("cannot read %1: %2").arg(inPath, in.errorString()));
    return kReadFailed;
  }
  const QByteArray bytes = in.readAll();
  in.close();

  QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
  const QString plain = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
  if (state.invalidChars > 0 || state.remainingChars > 0) {
    fail(QStringLiteral("%1 is not valid UTF-8").arg(inPath));
    return kNotLatin1;
  }

  QByteArray scrambled(plain.size(), '\0');
  int line = 1;
  int column = 1;
  for (int i = 0; i < plain.size(); ++i) {
    const ushort code = plain.at(i).unicode();
    if (code > 0xFF) {
      uint point = code;
      if (QChar::isHighSurrogate(code) && i + 1 < plain.size() && plain.at(i + 1).isLowSurrogate())
        point = QChar::surrogateToUcs4(code, plain.at(i + 1).unicode());
      fail(QStringLiteral("%1:%2:%3: character U+%4 is outside Latin-1")
               .arg(inPath)
               .arg(line)
               .arg(column)
               .arg(QString::number(point, 16).toUpper().rightJustified(4, QLatin1Char('0'))));
      return kNotLatin1;
    }
    scrambled[i] = static_cast<char>(kvscramble::scrambleCode(code));
    if (code == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }

  QSaveFile out(outPath);
  if (!out.open(QIODevice::WriteOnly) || out.write(scrambled) != scrambled.size() || !out.commit()) {
    fail(QStringLiteral("cannot write %1: %2").arg(outPath, out.errorString()));
    return kWriteFailed;
  }
  return kOk;
}
