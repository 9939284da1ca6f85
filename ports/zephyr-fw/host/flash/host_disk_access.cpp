// The virtual board's disk-access registry.
#include <zephyr/storage/disk_access.h>

#include <pthread.h>

#include <cerrno>
#include <cstring>

namespace {
// Linked through the next field of the callers' own records, so a record must stay alive and in
// place until it is unregistered.
disk_info *disks;
// The list changes on the main thread (USB start, a reset) while the USB side looks disks up.
pthread_mutex_t disks_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
}

// Refuses a name already in the list, because every access finds its disk by name. The lookup runs
// with the mutex held, which is why the mutex is recursive.
int disk_access_register(disk_info *disk) {
    pthread_mutex_lock(&disks_mutex);
    if (disk == nullptr || disk->name == nullptr || disk->ops == nullptr || host_disk_access_find(disk->name)) {
        pthread_mutex_unlock(&disks_mutex);
        return -EINVAL;
    }
    disk->next = disks;
    disks = disk;
    pthread_mutex_unlock(&disks_mutex);
    return 0;
}

int disk_access_unregister(disk_info *disk) {
    pthread_mutex_lock(&disks_mutex);
    int ret = -EINVAL;
    // Walks the pointers that lead to each record, so removing the first needs no special case.
    // The match is by address: another record with the same name gives -EINVAL.
    for (disk_info **link = &disks; *link != nullptr; link = &(*link)->next) {
        if (*link == disk) {
            *link = disk->next;
            ret = 0;
            break;
        }
    }
    pthread_mutex_unlock(&disks_mutex);
    return ret;
}

disk_info *host_disk_access_find(const char *name) {
    pthread_mutex_lock(&disks_mutex);
    disk_info *found = nullptr;
    for (disk_info *d = disks; d != nullptr; d = d->next) {
        if (std::strcmp(d->name, name) == 0) {
            found = d;
            break;
        }
    }
    pthread_mutex_unlock(&disks_mutex);
    return found;
}

// init is the one optional operation; a disk without it counts as ready.
int disk_access_init(const char *pdrv) {
    disk_info *d = host_disk_access_find(pdrv);
    return d == nullptr ? -ENODEV : (d->ops->init ? d->ops->init(d) : 0);
}

// Here and in the calls below the operation is used unchecked, so a registered disk must supply
// status, read, write and ioctl. An unknown name gives -ENODEV.
int disk_access_status(const char *pdrv) {
    disk_info *d = host_disk_access_find(pdrv);
    return d == nullptr ? -ENODEV : d->ops->status(d);
}

int disk_access_read(const char *pdrv, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector) {
    disk_info *d = host_disk_access_find(pdrv);
    return d == nullptr ? -ENODEV : d->ops->read(d, data_buf, start_sector, num_sector);
}

int disk_access_write(const char *pdrv, const uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector) {
    disk_info *d = host_disk_access_find(pdrv);
    return d == nullptr ? -ENODEV : d->ops->write(d, data_buf, start_sector, num_sector);
}

int disk_access_ioctl(const char *pdrv, uint8_t cmd, void *buf) {
    disk_info *d = host_disk_access_find(pdrv);
    return d == nullptr ? -ENODEV : d->ops->ioctl(d, cmd, buf);
}
