// Which image file each drive holds and whether its writes go back to it.
//
// By default a drive's image is read-only, as the machine's design has it:
// a WRITE DATA changes nothing and its first one on a drive says so once.
// A writable drive (the program's --writable) stores its writes into its
// image in memory and, while its file takes them, into the file
// (machine/disk_file.h); a file that cannot be written is reported once,
// and the drive goes on with its writes in memory.
#pragma once

#include <array>
#include <string>

#include "machine/disk_file.h"

namespace korvalith {

struct Machine;

struct DriveFile {
    std::string imageName;      // as the user named it, for the messages
    bool writable = false;      // the drive keeps its writes (--writable)
    DiskFile file;              // open while the writes go to the file
    bool lostWriteTold = false; // the line about a write not kept was printed
    // Where a writable drive's writes go instead of its image, which is not
    // the user's to change (an installed copy's demo disk): the image in
    // memory is written there at the first write, and the writes go to that
    // copy from then on. Empty: to the image itself.
    std::string copyTo;
};

// The drive's name in messages: "Drive 0 (System)", "Drive 1 (Work)".
std::string driveLabel(int drive);

// Loads the named image into the drive, first opening it for writing when
// the drive is writable (a journal an interrupted run left is played back
// then), and prints what becomes of the drive's writes. `copyTo`: see
// DriveFile.
void loadDrive(Machine& machine, int drive, const std::string& name, const std::string& copyTo = "");

// Before a drive takes another image: the old file's writes made durable,
// the file closed.
void releaseDrive(Machine& machine, int drive);

// Every drive's file closed, its writes durable; at the end of the run.
void closeDiskFiles(Machine& machine);

// A WRITE DATA the controller has just carried out (`completedWrite`): its
// sectors into the file, or the line that tells they were not kept.
void takeDiskWrite(Machine& machine);

// A state is about to give the drives the images of `incoming`: a drive
// whose file no longer matches what it will hold stops writing to it.
void detachChangedDiskFiles(Machine& machine, const Machine& incoming);

} // namespace korvalith
