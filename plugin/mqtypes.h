// The host modeller's types as both sides see them: opaque document and
// object handles, and a vertex position of three floats.
#pragma once

#ifdef _WIN32
#define MQAPI __stdcall
#else
#define MQAPI
#endif

typedef struct MQDocumentHandle* MQDocument;
typedef struct MQObjectHandle* MQObject;

struct MQPoint {
    float x;
    float y;
    float z;
};

// Object value code that answers whether the object is locked.
const int MQOBJ_ID_LOCKING = 259;
