/* A stand-in for the scanner module's kit: answers the module commands the
 * scan sessions use and records what it was asked. The test steers it
 * through the FakeKit functions. */
#include <pthread.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

/* kitMutex guards every static below. kitChanged is broadcast when the card passes, when a held
   scan is released, when the kit is reset and when a delayed scan's reply is read; each waiter
   rechecks its own condition. */
static pthread_mutex_t kitMutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t kitChanged = PTHREAD_COND_INITIALIZER;
/* Holds the commands as sent, each followed by a | separator, e.g. #AS|#GB0|#GB1|. */
static char kitLog[8192];
static char kitVersion[64] = "1.2.3";
static int kitInits, kitReleases, kitCardPassed, kitSendError;
static int32_t kitInitVersion;
/* pending holds the text reply of the last command, and pendingAvailable is the size a read
   reports for it, which #GB can set apart from the bytes held. */
static unsigned char pending[64];
static int pendingSize, pendingAvailable;
static unsigned char image[4096];
static int imageSize, imagePending;
/* When "#AS" answers once the card has passed: at once (0), after this many
 * ms (> 0), or only after FakeKitReleaseScan (< 0). */
static int scanDelayMs, scanReleased;
/* "#AS" calls not yet finished by the reply read that follows them. */
static int scansRunning, scanAwaitingRead;
/* The size "#GB<key>" reports, when set (>= 0); the bytes stay the small image. */
static int announced[4] = {-1, -1, -1, -1};

/* Drops the whole entry when the entry, its separator and the terminator would not all fit, so the
   log never holds a cut entry. */
static void record(const char* text, int length) {
    size_t used = strlen(kitLog);
    if (used + (size_t)length + 2 >= sizeof kitLog)
        return;
    memcpy(kitLog + used, text, (size_t)length);
    kitLog[used + (size_t)length] = '|';
    kitLog[used + (size_t)length + 1] = 0;
}

/* Gives an absolute CLOCK_REALTIME time, the clock pthread_cond_timedwait uses by default.
   Example: tv_sec 10 and tv_nsec 0.7e9 plus 1500 ms give 11 and 1.2e9, which carries to 12 and
   0.2e9. */
static struct timespec deadline(int ms) {
    struct timespec at;
    clock_gettime(CLOCK_REALTIME, &at);
    at.tv_sec += ms / 1000;
    at.tv_nsec += (long)(ms % 1000) * 1000000L;
    if (at.tv_nsec >= 1000000000L) {
        ++at.tv_sec;
        at.tv_nsec -= 1000000000L;
    }
    return at;
}

/* Copies the text without its terminator, so it must be at most 64 bytes to fit pending. Reads
   report pendingAvailable, which equals the length unless #GB overrides it. */
static void setReply(const char* text) {
    pendingSize = (int)strlen(text);
    memcpy(pending, text, (size_t)pendingSize);
    pendingAvailable = pendingSize;
}

int TelvanoInit(int32_t a, int32_t b, int32_t c, int32_t version, int32_t e) {
    (void)a, (void)b, (void)c, (void)e;
    pthread_mutex_lock(&kitMutex);
    ++kitInits;
    kitInitVersion = version;
    pthread_mutex_unlock(&kitMutex);
    return 0;
}

void TelvanoRelease(void) {
    pthread_mutex_lock(&kitMutex);
    ++kitReleases;
    pthread_mutex_unlock(&kitMutex);
}

int TelvanoSendCommand(const unsigned char* command, int length) {
    char text[256];
    int n = length < 255 ? length : 255;
    memcpy(text, command, (size_t)n);
    text[n] = 0;
    pthread_mutex_lock(&kitMutex);
    /* The command is logged before the error check, so refused commands still show in the log. */
    record(text, n);
    if (kitSendError) {
        pthread_mutex_unlock(&kitMutex);
        return kitSendError;
    }
    if (strcmp(text, "#GV") == 0) {
        setReply(kitVersion);
    } else if (strcmp(text, "#AS") == 0) {
        /* The scan ends when the printer has passed the card (bounded). */
        struct timespec until = deadline(10000);
        /* Waits up to 10 s for FakeKitCardPassed. A timeout leaves kitCardPassed at 0, and the
           reply is then empty. */
        while (!kitCardPassed)
            if (pthread_cond_timedwait(&kitChanged, &kitMutex, &until) != 0)
                break;
        /* Only a delayed scan is counted in scansRunning, so FakeKitWaitScansDone tracks just
           those scans. */
        if (kitCardPassed && scanDelayMs != 0) {
            ++scansRunning;
            struct timespec at = deadline(scanDelayMs > 0 ? scanDelayMs : 0);
            /* A reset ends either wait. */
            while (scanDelayMs < 0 && !scanReleased)
                pthread_cond_wait(&kitChanged, &kitMutex);
            while (scanDelayMs > 0 && pthread_cond_timedwait(&kitChanged, &kitMutex, &at) == 0)
                ;
            /* The reply read that follows this call ends the scan's count. */
            scanAwaitingRead = 1;
        }
        setReply(kitCardPassed ? "SCANNED" : "");
    } else if (strncmp(text, "#GB", 3) == 0) {
        /* Image sizes by key: 0 gives 16 bytes, 1 gives 32, 2 gives none and 3 gives 64. Byte i is
           key * 16 + i, so image 3 starts at 48. */
        int key = text[3] - '0';
        imageSize = key == 2 ? 0 : 16 * (key + 1);
        for (int i = 0; i < imageSize; ++i)
            image[i] = (unsigned char)(key * 16 + i);
        setReply("IMG");
        /* The IMG reply reports the announced size when one is set for the key, and the real image
           size otherwise. The bytes themselves come on the next read. */
        pendingAvailable = key >= 0 && key < 4 && announced[key] >= 0 ? announced[key] : imageSize;
        /* An empty image (key 2) leaves no second read to make. */
        imagePending = imageSize > 0;
    } else {
        setReply("OK");
    }
    pthread_mutex_unlock(&kitMutex);
    return 0;
}

int TelvanoReadReply(unsigned char* reply, int* size) {
    pthread_mutex_lock(&kitMutex);
    /* A delayed #AS ends here, at its reply read, and any waiter in FakeKitWaitScansDone is woken. */
    if (scanAwaitingRead) {
        scanAwaitingRead = 0;
        --scansRunning;
        pthread_cond_broadcast(&kitChanged);
    }
    int n;
    /* A #GB reply takes two reads. The first gets IMG and the size. The second, once the text has
       been consumed, gets the image bytes cut to the buffer, with the full size reported. Example:
       after #GB3 the reads give 3 bytes with size 64, then 64 bytes. */
    if (imagePending && pendingSize == 0) {
        n = imageSize < *size ? imageSize : *size;
        memcpy(reply, image, (size_t)n);
        *size = imageSize;
        imagePending = 0;
    } else {
        n = pendingSize < *size ? pendingSize : *size;
        memcpy(reply, pending, (size_t)n);
        /* The reply is terminated only when there is room after the copy. */
        if (n < *size)
            reply[n] = 0;
        *size = pendingAvailable;
        pendingSize = 0;
    }
    pthread_mutex_unlock(&kitMutex);
    /* Returns the number of bytes copied, while *size holds the size available. */
    return n;
}

/* Steering for the tests. */
void FakeKitReset(const char* version) {
    /* Clears every setting a test can change, then broadcasts so that a held or delayed #AS stops
       waiting. scansRunning is not cleared here; it drops when the ended scan's reply is read. */
    pthread_mutex_lock(&kitMutex);
    kitLog[0] = 0;
    /* At most 63 characters are copied, and the last byte of kitVersion is never written, so the
       string stays terminated. */
    strncpy(kitVersion, version, sizeof kitVersion - 1);
    kitInits = kitReleases = kitCardPassed = kitSendError = 0;
    kitInitVersion = 0;
    pendingSize = 0;
    imagePending = 0;
    for (int i = 0; i < 4; ++i)
        announced[i] = -1;
    scanDelayMs = scanReleased = 0;
    pthread_cond_broadcast(&kitChanged);
    pthread_mutex_unlock(&kitMutex);
}

/* There is no broadcast, so only #AS calls that start afterwards see the new delay; the release
   flag is re-armed for them. */
void FakeKitScanDelay(int ms) {
    pthread_mutex_lock(&kitMutex);
    scanDelayMs = ms;
    scanReleased = 0;
    pthread_mutex_unlock(&kitMutex);
}

void FakeKitReleaseScan(void) {
    pthread_mutex_lock(&kitMutex);
    scanReleased = 1;
    pthread_cond_broadcast(&kitChanged);
    pthread_mutex_unlock(&kitMutex);
}

/* Whether the "#AS" calls the delay held have all ended, waiting at most ms. */
int FakeKitWaitScansDone(int ms) {
    /* With ms 0 the deadline is already due, so the count is checked without waiting. Returns 1
       when no delayed scan is still running. */
    struct timespec until = deadline(ms);
    pthread_mutex_lock(&kitMutex);
    while (scansRunning > 0)
        if (pthread_cond_timedwait(&kitChanged, &kitMutex, &until) != 0)
            break;
    const int done = scansRunning == 0;
    pthread_mutex_unlock(&kitMutex);
    return done;
}

void FakeKitAnnounceImage(int key, int size) {
    pthread_mutex_lock(&kitMutex);
    /* Keys outside 0..3 are ignored. */
    if (key >= 0 && key < 4)
        announced[key] = size;
    pthread_mutex_unlock(&kitMutex);
}

void FakeKitCardPassed(void) {
    pthread_mutex_lock(&kitMutex);
    kitCardPassed = 1;
    pthread_cond_broadcast(&kitChanged);
    pthread_mutex_unlock(&kitMutex);
}

void FakeKitSendError(int error) {
    pthread_mutex_lock(&kitMutex);
    kitSendError = error;
    pthread_mutex_unlock(&kitMutex);
}

const char* FakeKitLog(void) {
    return kitLog;
}

int FakeKitInits(void) {
    return kitInits;
}

int FakeKitReleases(void) {
    return kitReleases;
}

int32_t FakeKitInitVersion(void) {
    return kitInitVersion;
}
