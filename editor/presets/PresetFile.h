#pragma once
// The bytes of a preset file, read only from a regular file of at most
// kPresetFileMaxBytes. The file is opened without blocking and checked on
// the open descriptor, so a named pipe, a device (/dev/zero) or a folder
// put where a preset is expected is refused at once instead of hanging the
// run or filling its memory.

#include <QByteArray>
#include <QString>

// Far above any preset (the shipped ones are a few kilobytes).
constexpr qint64 kPresetFileMaxBytes = 4 * 1024 * 1024;

// The whole file at path into *bytes. False with *reason set (in words:
// the system's reason, "not a regular file", "larger than 4 MB") when the
// file cannot be opened or read, is no regular file or is too large; then
// *bytes is empty.
bool kvReadPresetBytes(const QString& path, QByteArray* bytes, QString* reason);
