// Root of every class of the library: a name, the last error code, the
// ownership mark, and error texts.
#pragma once

extern int DisplayErrorLevel;

class ksObject {
public:
    explicit ksObject(const char* name);
    virtual ~ksObject();

    virtual const char* name();
    virtual void name(const char* newName);
    virtual const char* errorString(char* buffer);

    void className(const char* newName);

    static const char* ErrorString(int code, char* buffer);
    static int ResetViewError();
    static int ViewErrorLevel();
    static int ViewErrorLevel(int level);
    static int ViewError(int code, const char* where, int level);

    int resetViewError();
    int viewErrorLevel();
    int viewError(int code, const char* where, int level);

    int viewLevel;
    char objectName[128];
    bool ownsHandle;
    int errorCode;
};

// Reports a broken internal rule through the error path instead of ending the
// host process: a crash of the host would lose the user's unsaved model.
void ksAssertFailed(const char* expression, const char* unit);
