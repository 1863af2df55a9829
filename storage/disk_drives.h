// Which image file each drive holds and whether its writes go back to it.
//
// By default a drive's image is read-only, as the machine's design has it:
// a WRITE DATA changes nothing and its first one on a drive says so once.
// A drive that keeps its writes (the program's --writable: the floppy
// controller's `keepsWrites`, the one place that says so) stores them into
// its image in memory and marks the sectors; between frames its file takes
// them (storage/disk_file.h), journal first.
//
// A write the user asked to keep that the system refused is a failure of
// the run: when a writable drive's file cannot be opened or takes no more
// (a full disk, the file removed, a read-only remount, another run writing
// it), the console says so once and the drive goes on in memory, and every
// later write to it is lost at the end: `lostWrites` says which, for the
// run's status. A drive that a loaded state detached from its file by
// choice is no failure.
//
// One file takes one drive's writes: the other drive's file is refused for
// writing, and read only, said so; so is an image another run writes.
//
// The files are the session's, not the machine's: the host holds them
// beside the machine, and a saved state says nothing of them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "machine/files.h"
#include "storage/disk_file.h"

namespace korvalith {

struct Board;

struct DriveFile {
    std::string imageName; // as the user named it, for the messages
    DiskFile file;         // open while the writes go to the file
    // Where a writable drive's writes go instead of its image, which is not
    // the user's to change (an installed copy's demo disk): the image in
    // memory is written there at the first write, and the writes go to that
    // copy from then on. Empty: to the image itself.
    std::string copyTo;
    std::string failure;   // why a writable drive's file takes no writes; empty while it does
    bool lostTold = false; // a write was lost to that failure and is in lostWrites
};

struct DiskDrives {
    std::array<DriveFile, 2> drives;
    // A line for each image whose writes were not all kept ("Drive 0
    // (System): writes were not kept in FILE: REASON"); none: every write
    // asked for is in its file.
    std::vector<std::string> lostWrites;
};

// The program's start-up of the drives: each its image (drive 0's name
// first; System.dsk and Work.dsk where none is given), the writable ones
// taking their writes (into their copies where the files name one), then
// the blank line that ends the start-up's lines. When a state will give the
// drives its disks, their lines are left out: the host names the state's.
// A writable drive whose file cannot take its writes has its `failure`.
void openDrives(DiskDrives& drives, Board& board, const MachineFiles& files);

// Loads the named image into the drive, first opening it for writing when
// the drive keeps its writes (a journal an interrupted run left is played
// back then), and prints what becomes of the drive's writes. `copyTo`: see
// DriveFile.
void loadDrive(DiskDrives& drives, Board& board, int drive, const std::string& name, const std::string& copyTo = "");

// A file dropped on the window: replaces the drive's image once the old
// image's writes are durable in its file.
void insertDiskImage(DiskDrives& drives, Board& board, int drive, const std::string& name);

// Before a drive takes another image: the old file's writes made durable,
// the file closed.
void releaseDrive(DiskDrives& drives, Board& board, int drive);

// The console's line of a drive's failure, for the window: "Disk Image
// FILE can't be written: REASON".
std::string cannotWriteLine(const DriveFile& drive);

// Every drive's file closed, its writes durable; at the end of the run.
void closeDiskFiles(DiskDrives& drives, Board& board);

// The sectors the drives stored since the last call, into their files. The
// host calls it whenever the machine's frame returns, so that the files
// hold every write the machine has made by then. Fails with the line of a
// file that failed now (told on the console already), for the window.
Status keepDiskWrites(DiskDrives& drives, Board& board);

// A state is about to give the drives the images of `incoming`: a drive
// whose file no longer matches what it will hold stops writing to it.
void detachChangedDiskFiles(DiskDrives& drives, Board& board, const Board& incoming);

} // namespace korvalith
