#pragma once
// Agent jobs as msdb keeps them: steps, schedules and the history of runs.
// LocalServer's members on jobs are in ServerJobs.cpp.

#include "platform/object/Export.h"

#include <QString>
#include <QVector>

namespace sql KV_PUBLIC {

struct JobStepInfo {
    int stepId = 1;
    QString name;
    QString subsystem = QStringLiteral("TSQL");
    QString databaseName;
    QString command;
    int successCode = 0;
};

struct JobScheduleInfo {
    QString name;
    bool enabled = true;
    int frequencyType = 8;
    int frequencyInterval = 0;
    int recurrenceFactor = 1;
    int activeStartTime = 0;  // hhmmss
    int activeStartDate = 0;  // yyyymmdd
};

struct JobInfo {
    QString name;
    QString description;
    QString category;
    QString owner;     // the name shown
    QString ownerSid;  // the login id that owns the job (empty: none)
    bool enabled = true;
    int eventlogLevel = 0;
    QString originatingServer;
    QVector<JobStepInfo> steps;
    QVector<JobScheduleInfo> schedules;
};

struct JobHistoryEntry {
    int stepId = 0;           // 0: the job's outcome
    QString stepName;
    int runStatus = 1;        // 1 succeeded, 0 failed
    QString message;
    double runDate = 0;
};

}  // namespace sql
