/*
 * Checks the exact name a newly built processor reports, without preparing it for playback.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

TEST (HostContract, AnswersTheHostsFixedQuestions)
{
    QARVENAudioProcessor p;
    EXPECT_EQ (p.getName(), "QARVEN");
}
