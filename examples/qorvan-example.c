/* Lists the maker's printers, opens each, prints its firmware version and
 * status words, and optionally updates one of them from an image file.
 *
 *   qorvan-example                      list and query every printer
 *   qorvan-example PRINTER IMAGE        also update PRINTER from IMAGE
 *
 * Set QORVAN_LOG to a file path to get the library's debug log there. */
#include <qorvan/qorvan.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The printer name as UTF-8, for printing and comparing. */
static void nameToUtf8(const char16_t* name, char* out, size_t size) {
    size_t n = 0;
    for (size_t i = 0; name[i] && n + 4 < size; ++i) {
        unsigned long c = name[i];
        if (c >= 0xD800 && c <= 0xDBFF && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out[n++] = (char)c;
        } else if (c < 0x800) {
            out[n++] = (char)(0xC0 | (c >> 6));
            out[n++] = (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[n++] = (char)(0xE0 | (c >> 12));
            out[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (c & 0x3F));
        } else {
            out[n++] = (char)(0xF0 | (c >> 18));
            out[n++] = (char)(0x80 | ((c >> 12) & 0x3F));
            out[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (c & 0x3F));
        }
    }
    out[n] = '\0';
}

static const char* portTypeName(int32_t portType) {
    switch (portType) {
    case QORVAN_PORT_NETWORK:
        return "network";
    case QORVAN_PORT_USB:
        return "USB";
    case QORVAN_PORT_LOCAL:
        return "local";
    default:
        return "unknown";
    }
}

/* Opens one printer, prints what it reports; updates it when image is set.
 * Returns 0 when the printer answered (and the update, if any, succeeded). */
static int queryPrinter(const qorvan_device_t* device, const char* name, const char* image) {
    char reply[256];
    qorvan_status_t status;
    int rc = 0;

    printf("%s\n  id %s, model %d, brand %d, port %s (%s)%s\n", name, device->id,
           (int)device->model, (int)device->brand, device->address, portTypeName(device->portType),
           device->managed ? ", managed" : "");

    qorvan_handle_t handle = qorvan_open(device->name, false);
    if (!handle) {
        printf("  cannot be opened\n");
        return 1;
    }
    if (qorvan_command(handle, "Echo;Ready", 10, reply, sizeof reply) != 5) {
        printf("  offline\n");
        qorvan_close(handle);
        return 1;
    }
    if (qorvan_command(handle, "Rfv", 3, reply, sizeof reply) >= 0)
        printf("  firmware version %s\n", reply);
    if (qorvan_status(handle, &status) == 0) {
        printf("  status cfg %08X inf %08X def %08X err %08X ext %08X %08X %08X %08X "
               "session %u%s\n",
               status.cfg, status.inf, status.def, status.err, status.ext[0], status.ext[1],
               status.ext[2], status.ext[3], (unsigned)status.sessionId,
               (status.cfg & QORVAN_CFG_LCD) ? ", LCD panel" : "");
    } else {
        printf("  status not readable\n");
    }

    if (image) {
        printf("  updating from %s ...\n", image);
        fflush(stdout);
        rc = qorvan_firmware_update(handle, image);
        if (rc == 0) {
            /* The printer restarted: reopen it to read the new version. */
            qorvan_close(handle);
            handle = qorvan_open(device->name, false);
            if (handle && qorvan_command(handle, "Rfv", 3, reply, sizeof reply) >= 0)
                printf("  updated, firmware version now %s\n", reply);
        } else {
            printf("  update failed (%d)\n", rc);
        }
    }
    qorvan_close(handle);
    return rc == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    const char* target = NULL;
    const char* image = NULL;
    const char* logPath = getenv("QORVAN_LOG");
    qorvan_device_t* devices = NULL;
    int failures = 0;
    int updated = 0;

    if (argc == 3) {
        target = argv[1];
        image = argv[2];
    } else if (argc != 1) {
        fprintf(stderr, "usage: %s [PRINTER IMAGE]\n", argv[0]);
        return 2;
    }
    if (logPath && *logPath) {
        qorvan_log_set_level(1);
        qorvan_log_set_path(logPath);
    }

    int count = qorvan_get_devices(&devices, 0);
    if (count < 0) {
        fprintf(stderr, "cannot list the printers\n");
        return 1;
    }
    printf("%d printer(s)\n", count);
    for (int i = 0; i < count; ++i) {
        char name[1024];
        nameToUtf8(devices[i].name, name, sizeof name);
        const int update = target && strcmp(name, target) == 0;
        if (queryPrinter(&devices[i], name, update ? image : NULL) != 0 && update)
            ++failures;
        updated += update;
    }
    qorvan_free_devices(devices);

    if (target && !updated) {
        fprintf(stderr, "no printer named %s\n", target);
        return 1;
    }
    return failures ? 1 : 0;
}
