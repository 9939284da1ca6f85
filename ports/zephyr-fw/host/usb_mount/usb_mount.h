// The USB host's view of the internal drive, mounted on a host directory with FUSE
// (the board command's --usb-mount DIR).
//
// The host side is a FAT driver of its own (lib/fatfs on a mount record of its own)
// whose blocks go through the disk-access calls to the "FERROWICK" disk, exactly as the
// USB mass-storage class calls the drive's disk callbacks: every host write passes the
// disk-write callback (auto-reload waits), and the host's FAT layer synchronises (the
// control call that resumes and triggers auto-reload) on fsync, on the close of a written
// file, after every directory change and at unmount. While the disk answers
// write-protected (the drive is not writable by USB, or Python holds its lock) every
// change in DIR fails with EROFS.
//
// The requests are served on a thread of their own, the USB thread's role; the flash
// store's mutex serialises its block calls with the firmware's. A watchdog process
// removes the mount if this process dies without usb_mount_stop (SIGKILL, a crash).
//
// Stopping wakes the thread with SIGUSR2 (a handler that does nothing is installed).
// Built only where the 32-bit FUSE library is installed (the host_usb_mount library).
#pragma once

#include <cstddef>

// Mounts the drive's USB view on dir (an existing directory; what it holds is hidden
// while mounted). The disk is
// looked up at each request, so the mount may come before the USB start registers the
// disk: until then DIR is an empty, read-only directory. False with a one-line reason
// in error ("DIR: No such file or directory") when it cannot mount; nothing is left
// mounted then. Call from one thread at a time with usb_mount_stop.
bool usb_mount_start(const char *dir, char *error, size_t error_len);

// Synchronises what the host wrote, closes its open files, unmounts and ends the
// thread and the watchdog. Does nothing when nothing is mounted; safe to call twice.
// Not from a signal handler: the board's stop path calls it once its signal is seen.
void usb_mount_stop();

bool usb_mount_active();
