#pragma once
// Putting a downloaded client image in place of the program file.
//
// The image is written to "_temp.001" beside the program (mode 0755), the
// program file is kept as "oldsys.TMP" (a second name of the same file, or a
// copy), and "_temp.001" is renamed over the program file. The rename is one
// step of the file system, so the program file is always either the old or
// the new image. A running program keeps its image open, so the old file may
// stay under its second name; the next update replaces it.
#include <QByteArray>
#include <QString>

namespace selfupdate {

inline constexpr const char *kTempName = "_temp.001";
inline constexpr const char *kOldName = "oldsys.TMP";

// The file name beside the program file.
QString besideProgram(const QString &programPath, const char *name);

// True when the program file exists and its directory takes new files and
// renames.
bool programDirWritable(const QString &programPath);

// Writes the image to "_temp.001" beside the program with mode 0755,
// replacing a file of that name; on failure nothing of it is left.
bool writeTempImage(const QString &programPath, const QByteArray &image, QString *error = nullptr);

// Keeps the program file as "oldsys.TMP" and renames "_temp.001" over it.
// On failure the program file is untouched and "_temp.001" is removed.
bool ReplaceExe(const QString &programPath, QString *error = nullptr);

} // namespace selfupdate
