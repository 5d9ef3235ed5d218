#pragma once
// Where a program keeps its run-time files, such as its single-instance lock:
// a directory of the user who runs it, so that two users of one computer, or
// a test run beside a desktop session, never block each other.
#include <QString>

namespace runtimedir {

// The directory for a user: XDG_RUNTIME_DIR (given as xdgRuntimeDir) when it
// is an absolute path of an existing directory owned by uid; otherwise
// tempRoot/qnw-runtime-<uid>, made with mode 0700 when missing and narrowed
// to 0700 when wider. A fallback that is not a directory, is a symbolic link
// or belongs to another user is refused: the answer is then empty.
QString choose(const QString &xdgRuntimeDir, const QString &tempRoot, uint uid);

// choose() for this process: its XDG_RUNTIME_DIR, its temporary directory,
// its effective user. When the answer is not XDG_RUNTIME_DIR, the variable is
// set to it, so that Qt and the programs this one starts agree. Call it early
// in main(), before other threads exist.
QString ensure();

// The lock file called name in ensure()'s directory; empty when there is none.
QString lockPath(const QString &name);

} // namespace runtimedir
