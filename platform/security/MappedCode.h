#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace zv {

// One mapping of a process's memory, as /proc/PID/smaps shows it.
struct Mapping {
    quint64 start = 0;
    quint64 end = 0;
    bool writable = false;
    bool executable = false;
    quint64 offset = 0;
    dev_t device = 0;
    quint64 inode = 0;
    // As the kernel shows it: empty for anonymous memory, "[vdso]" and the
    // like for the kernel's own, " (deleted)" after a file that is gone.
    QByteArray path;
    // Pages of a file mapping that are private copies (written to), in
    // memory or swapped out. Not Private_Dirty: that also counts the file's
    // own pages not yet written back, as in a program just built or copied.
    qint64 changedKb = 0;
};

// Which code a process runs, judged by what it has mapped rather than by
// what its environment claims. Every executable mapping must come from the
// process's own (already verified) executable, from one of our modules whose
// signature is checked like the executable's and whose bytes cannot change
// (a sealed memory file, or a file only root can write), or from a library
// owned by root in folders only root can write. Executable memory that no
// file backs, or that is writable, and file code that was changed in memory
// (pages privately copied) are refused. Reads /proc as root; any thread.
class MappedCode {
public:
    // The smaps text of a large program is well under this.
    static constexpr qint64 kMaxSmapsSize = 32 * 1024 * 1024;

    // The mappings in the text of /proc/PID/smaps; nothing when it is malformed.
    static std::optional<std::vector<Mapping>> parse(const QByteArray& smaps);

    struct Sources {
        // The process's executable, whose signature was verified.
        dev_t executableDevice = 0;
        quint64 executableInode = 0;
        // Whether an open file carries our signer's valid signature. May
        // throw CodesignCheckError.
        std::function<bool(int fd)> isSignedByUs;
    };

    // Nothing when every executable mapping of the process is allowed; else
    // the first reason found. May throw CodesignCheckError (from isSignedByUs).
    static std::optional<QString> whyRefused(qint64 pid, const Sources& sources);

    // The rules one mapping fails whatever file it comes from; nothing when
    // it may be judged by its file (or is not executable).
    static std::optional<QString> refusedByItself(const Mapping& mapping);

    // Whether the file at path, looked up from the folder rootFd, is a
    // regular file with this device and inode, owned by root and writable by
    // nobody else, in folders owned by root and writable by nobody else
    // (rootFd's own included). Never follows a symbolic link.
    static bool isRootOnlyFile(int rootFd, const QByteArray& path, dev_t device, quint64 inode);
};

} // namespace zv
