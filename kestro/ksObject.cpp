/*
 * Gives each library object a name and a last error code, and turns codes into Japanese text for
 * the trace. viewError stores the code, compares the level with the object's threshold and passes
 * a line to dbout; ViewError does the same where there is no object, against the global threshold
 * alone. An object follows DisplayErrorLevel until its viewLevel is set to 0 or more.
 */
#include "ksObject.h"

#include <cstdio>
#include <cstring>

#include "ksTrace.h"

int DisplayErrorLevel = 3;

namespace {

struct ErrorRow {
    int code;
    const char* text;
};

// ErrorString scans from the top until a row without text, so that row must stay last.
const ErrorRow table[] = {
    {-1, "エラーが発生しました"},
    {0, "正常終了"},
    {1, "無効な機能"},
    {2, "ファイルが見つからない"},
    {3, "パスが見つからない"},
    {4, "これ以上ファイルを開けない"},
    {5, "アクセスが拒否された"},
    {6, "無効なハンドル"},
    {7, "不安定な状態です"},
    {8, "メモリー不足"},
    {9, "不正なブロック"},
    {10, "不正な環境変数"},
    {11, "不正な形式"},
    {12, "不正なアクセス"},
    {13, "不正なデータ"},
    {15, "不正なドライブ"},
    {16, "カレントディレクトリのエラー"},
    {17, "同じデバイスでない"},
    {18, "これ以上ファイルはありません"},
    {19, "書き込み禁止です"},
    {20, "不正なユニットです"},
    {21, "装置が準備中"},
    {22, "不正なコマンド"},
    {23, "CRC エラー"},
    {24, "不正な長さ指定"},
    {25, "シークエラー"},
    {26, "DOS のディスクでない"},
    {27, "セクターが見つからない"},
    {28, "紙切れです"},
    {29, "書込失敗"},
    {30, "読込失敗"},
    {31, "生成失敗"},
    {32, "共有エラー"},
    {33, "ロックのエラー"},
    {34, "壊れたディスク名"},
    {67, "不正なネット名"},
    {85, "既に割付済み"},
    {87, "無効なパラメータ"},
    {123, "無効な名前"},
    {128, "待機プロセスがない"},
    {183, "既に存在する"},
    {288, "所有していない"},
    {1200, "不正なデバイス"},
    {2250, "接続していない"},
    {-9999, nullptr},
};

// Shared by all calls of ErrorString: the text of an unlisted code holds only until the next
// unlisted code.
char bufx[112];

}  // namespace

ksObject::ksObject(const char* name) : viewLevel(-1), ownsHandle(false), errorCode(0) { className(name); }

ksObject::~ksObject() {}

const char* ksObject::name() { return objectName; }

void ksObject::name(const char* newName) { className(newName); }

const char* ksObject::errorString(char* buffer) { return ErrorString(errorCode, buffer); }

void ksObject::className(const char* newName) {
    std::memset(objectName, 0, sizeof objectName);
    if (newName) std::strncpy(objectName, newName, 80);
    objectName[80] = '\0';
}

const char* ksObject::ErrorString(int code, char* buffer) {
    const char* text = nullptr;
    for (const ErrorRow* row = table; row->text; ++row) {
        if (row->code == code) {
            text = row->text;
            break;
        }
    }
    if (!text) {
        std::snprintf(bufx, sizeof bufx, "<<error: %d>>", code);
        text = bufx;
    }
    // No size is passed, so buffer must have room for the whole text and its NUL. The returned
    // pointer is the table's text or bufx, not buffer.
    if (buffer) std::strcpy(buffer, text);
    return text;
}

int ksObject::ResetViewError() { return DisplayErrorLevel = 3; }

int ksObject::ViewErrorLevel() { return DisplayErrorLevel; }

int ksObject::ViewErrorLevel(int level) { return DisplayErrorLevel = level; }

int ksObject::resetViewError() { return viewLevel = -1; }

int ksObject::viewErrorLevel() { return viewLevel >= 0 ? viewLevel : DisplayErrorLevel; }

int ksObject::viewError(int code, const char* where, int level) {
    if (!where) where = "error";
    // Stored before the level is looked at, so a silent error is kept too and code 0 clears an
    // earlier one. The level must exceed the threshold: at 3, level 3 is silent and level 5 is
    // traced.
    errorCode = code;
    if (code == 0) return 0;
    if (level > viewErrorLevel()) dbout("<<%s::%s %s>>\n", objectName, where, errorString(nullptr));
    return code;
}

int ksObject::ViewError(int code, const char* where, int level) {
    if (code == 0) return 0;
    if (!where) where = "error";
    if (level > DisplayErrorLevel) dbout("<<::%s %s>>\n", where, ErrorString(code, nullptr));
    return code;
}

void ksAssertFailed(const char* expression, const char* unit) {
    dbout("<<assertion failed: %s (%s)>>\n", expression, unit);
    ksObject::ViewError(-1, expression, 9);
}
