// The internal drive as the USB mass-storage class sees it: the disk callbacks
// registered under the name "FERROWICK". They run in the USB thread.
#pragma once

#include <zephyr/storage/disk_access.h>

// Register the callbacks with the disk-access service (part of the USB start). 0 or -errno.
int usb_disk_register();

int usb_disk_init(struct disk_info *disk);
int usb_disk_status(struct disk_info *disk);
int usb_disk_read(struct disk_info *disk, uint8_t *buf, uint32_t sector, uint32_t count);
int usb_disk_write(struct disk_info *disk, const uint8_t *buf, uint32_t sector, uint32_t count);
int usb_disk_ioctl(struct disk_info *disk, uint8_t cmd, void *buff);

// Host tests: the USB side's state.
bool usb_disk_holds_lock();
bool usb_disk_content_written();
void usb_disk_reset_for_test();
