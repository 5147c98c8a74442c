#pragma once

/// The compiled-in images and translations.
class ToolResources {
public:
    /// Registers the resources; they live in a static library, so a program
    /// that links it calls this once before using them.
    static void init();
};
