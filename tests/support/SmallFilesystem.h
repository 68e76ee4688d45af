#pragma once

#include <QString>

namespace zv::test {

// A small tmpfs over a folder, for cases that need a real full or read-only
// file system. Only in a forked child that has a mount namespace of its own
// (privateMountNamespace()), as root; the mount goes when the child ends.
class SmallFilesystem {
public:
    // Mounts a tmpfs of the size over the folder (made when missing). Empty
    // when done, else why not.
    QString mount(const QString& folder, qint64 bytes = 1024 * 1024);
    // Takes every free block with a file of its own; empty when the disk is full.
    QString fill();
    // Gives the space fill() took back.
    void free();
    // Read-only, or writable again, without losing what it holds.
    QString setReadOnly(bool readOnly);

    const QString& folder() const { return folder_; }
    const QString& fillerPath() const { return filler_; }

private:
    QString folder_;
    QString filler_;
};

} // namespace zv::test
