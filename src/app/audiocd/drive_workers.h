#pragma once

class QThreadPool;

namespace sleevebox {

// Pools for work that blocks while a drive or the music player answers. They
// are never destroyed, so neither the end of what started the work nor the
// program's waits for a drive that does not answer: the work holds what it
// uses, and its answer reaches only what is still there.

// Disc reads: a drive that blocks on a scratched disc keeps its own thread;
// others read on.
QThreadPool &driveReaders();
// The CD commands and playback readings, one at a time across every disc.
QThreadPool &driveCommands();

} // namespace sleevebox
