#include "ToolResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initResources() {
    Q_INIT_RESOURCE(images);
    Q_INIT_RESOURCE(translations);
}

void ToolResources::init() {
    initResources();
}
