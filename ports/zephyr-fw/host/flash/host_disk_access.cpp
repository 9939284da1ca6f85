// The virtual board's disk-access registry.
#include <zephyr/storage/disk_access.h>

#include <cerrno>
#include <cstring>

namespace {
disk_info *disks;
}

int disk_access_register(disk_info *disk) {
    if (disk == nullptr || disk->name == nullptr || disk->ops == nullptr || host_disk_access_find(disk->name)) {
        return -EINVAL;
    }
    disk->next = disks;
    disks = disk;
    return 0;
}

int disk_access_unregister(disk_info *disk) {
    for (disk_info **link = &disks; *link != nullptr; link = &(*link)->next) {
        if (*link == disk) {
            *link = disk->next;
            return 0;
        }
    }
    return -EINVAL;
}

disk_info *host_disk_access_find(const char *name) {
    for (disk_info *d = disks; d != nullptr; d = d->next) {
        if (std::strcmp(d->name, name) == 0) {
            return d;
        }
    }
    return nullptr;
}
