#pragma once
// The records of the admin endpoint:
//   GET /records       the record files of the records directory as JSON
//   GET /records/NAME  one record file as text
// A name is served only when it is a plain record file name (letters,
// digits, '-', '_', '.', ending in ".rec", not starting with '.'), opened
// without following a link, so no request reaches outside the directory.

#include <string>

// The directory given with --records; null (the default) turns them off.
void SetRecordsDirectory(const char* directory);

struct RecordsAnswer {
    int code;
    const char* reason;
    const char* type;
    std::string body;
};
// `target` is "/records" or begins with "/records/".
RecordsAnswer AnswerRecords(const std::string& target);
bool IsRecordName(const std::string& name);
