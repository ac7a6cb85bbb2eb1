#pragma once

#include "support/ScpiClient.hpp"

#include <gtest/gtest.h>

#include <string>

// The STATus subsystem as every server of this project answers it, in order on one fresh
// connection; each line ends with a query, so its reply shows what the line did.
struct StatusExchange {
    const char* line;
    const char* reply;
};

inline const StatusExchange STATUS_EXCHANGES[] = {
    {"STAT:OPER?;STAT:OPER:EVEN?;STAT:OPER:COND?", "0;0;0"},
    {"STATUS:OPERATION:ENABLE 1280;:STAT:OPER:ENAB?", "1280"},
    {"stat:ques:enab 32767;STAT:QUES:ENAB?", "32767"},
    // Bit 15 is none of the register's.
    {"STAT:QUES:ENAB 32768;STAT:QUES:ENAB?", "32767"},
    {"STAT:QUE?", "-222,\"Data out of range\""},
    {"STAT:QUE:NEXT?;SYST:ERR?", "0,\"No error\";0,\"No error\""},
    {"STAT:OPER:ENAB -1;STAT:OPER:ENAB 2.4;STAT:OPER:ENAB?", "2"},
    // SYST:ERR? and STAT:QUE? read the same queue.
    {"STAT:QUE?;SYST:ERR?", "-222,\"Data out of range\";0,\"No error\""},
    // Events stay and the queue too: only the enables go.
    {"STAT:QUES:ENAB BOGUS;STAT:PRES;STAT:OPER:ENAB?;STAT:QUES:ENAB?;SYST:ERR:COUN?", "0;0;1"},
    {"*CLS;SYST:ERR:COUN?;*STB?", "0;0"},
    {"STAT:QUES:COND?;STAT:QUES?", "0;0"},
};

// Runs the exchanges over client, each line named in a failure.
inline void expect_status_exchanges(korvan::sim::testing::ScpiClient& client)
{
    for (const StatusExchange& exchange : STATUS_EXCHANGES) {
        SCOPED_TRACE(exchange.line);
        EXPECT_EQ(client.ask(exchange.line), std::string(exchange.reply));
    }
}
