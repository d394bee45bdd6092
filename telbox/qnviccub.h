/*
 * Telephone-box library: the twelve calls the client makes, their constants and the event
 * record. On Linux the box is simulated by libqnviccub.so (see telbox/Simulator.h for the
 * in-process test controls and qnvsimctl for driving a running box).
 *
 * Channels are numbers from 0; texts are zero-terminated 8-bit strings (file names in the
 * local 8-bit encoding).
 *
 * Events: where the Windows box posts a message to a window, this box calls a sink. A sink is
 * registered per channel with QNV_EVENT_REGWND, passing the address of a TBriEventSink as the
 * value; the library keeps a copy of it. Each event reaches every sink of its channel as a
 * pointer to a copy of the 652-byte record, valid during the call only. Sinks are called on
 * the box's own thread, one event at a time and in order, never from inside a library call;
 * a sink should only copy the record and hand it on (for instance post it to the GUI thread)
 * and return. It may call the library (QNV_EVENT_POP), but not close the device. Once
 * QNV_CloseDevice or QNV_EVENT_UNREGWND has returned, the sink is not called again.
 * Every event is also queued per channel for QNV_EVENT_POP.
 */
#ifndef QNVICCUB_H
#define QNVICCUB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QNVICCUB_BUILD)
#define QNVAPI __attribute__((visibility("default")))
#else
#define QNVAPI
#endif

typedef int16_t BRIINT16;
typedef int32_t BRIINT32;
typedef uint32_t BRIUINT32;
typedef intptr_t BRIINTPTR;

/* Event message and record */
#define BRI_EVENT_MESSAGE 3024

typedef struct TBriEvent_Data {
    uint8_t uVersion;
    uint8_t uReserv;
    uint16_t uChannelID;
    int32_t lEventType;
    int32_t lEventHandle; /* playback handle for BriEvent_PlayFileEnd, else a running number */
    int32_t lResult;      /* device error code for BriEvent_DevErr */
    int32_t lParam;
    char szData[600];     /* event text, zero-terminated */
    char szDataEx[32];
} TBriEvent_Data;

#ifdef __cplusplus
static_assert(sizeof(TBriEvent_Data) == 652, "the event record is 652 bytes");
#else
_Static_assert(sizeof(TBriEvent_Data) == 652, "the event record is 652 bytes");
#endif

typedef void (*PBriEventSink)(void *context, const TBriEvent_Data *event);
typedef struct TBriEventSink {
    PBriEventSink callback;
    void *context;
} TBriEventSink;

/* Event types */
#define BriEvent_PhoneHook 1        /* handset off hook */
#define BriEvent_PhoneHang 2        /* handset on hook */
#define BriEvent_CallIn 3           /* ring: text "0" ringing began, "1" ring silent */
#define BriEvent_GetCallID 4        /* caller number in the text */
#define BriEvent_StopCallIn 5       /* ringing stopped unanswered: missed call */
#define BriEvent_DialEnd 6
#define BriEvent_PlayFileEnd 7
#define BriEvent_PlayMultiFileEnd 8
#define BriEvent_GetDTMFChar 15
#define BriEvent_RemoteHook 16
#define BriEvent_RemoteHang 17
#define BriEvent_Busy 18
#define BriEvent_DialTone 19
#define BriEvent_PhoneDial 20       /* keys dialled on the handset so far, in the text */
#define BriEvent_RingBack 21
#define BriEvent_FlashEnd 24
#define BriEvent_RefuseEnd 25
#define BriEvent_SpeechResult 26
#define BriEvent_DevErr 199

/* Device error codes (lResult of BriEvent_DevErr) */
#define DERR_READERR 0
#define DERR_WRITEERR 1
#define DERR_FRAMELOST 2
#define DERR_REMOVE 3
#define DERR_SERIAL 4

/* QNV_OpenDevice / QNV_CloseDevice */
#define ODT_LBRIDGE 0
#define ODT_ALL 255

/* QNV_DevInfo */
#define QNV_DEVINFO_GETCHANNELS 7

/* QNV_SetDevCtrl / QNV_GetDevCtrl */
#define QNV_CTRL_DOHOOK 2
#define QNV_CTRL_DOPHONE 3
#define QNV_CTRL_DOPLAY 4
#define QNV_CTRL_DOLINETOSPK 5
#define QNV_CTRL_DOPLAYTOSPK 6
#define QNV_CTRL_DOMICTOLINE 7
#define QNV_CTRL_WATCHDOG 12
#define QNV_CTRL_PLAYMUX 13
#define QNV_CTRL_PHONE 30
#define QNV_CTRL_RINGTIMES 32

/* QNV_GetParam / QNV_SetParam */
#define QNV_PARAM_AM_MIC 50    /* 0-7 */
#define QNV_PARAM_AM_SPKOUT 51 /* 0-15 */

/* QNV_General */
#define QNV_GENERAL_STARTDIAL 1
#define QNV_GENERAL_ISDIALING 5
#define QNV_GENERAL_STARTFLASH 20
#define QNV_GENERAL_STARTREFUSE 30
#define FT_ALL 3

/* QNV_RecordFile */
#define QNV_RECORD_FILE_START 1
#define QNV_RECORD_FILE_STOP 9
#define BRI_WAV_FORMAT_DEFAULT 0
#define BRI_WAV_FORMAT_ALAW8K 1
#define BRI_WAV_FORMAT_ULAW8K 2
#define BRI_WAV_FORMAT_IMAADPCM8K4B 3
#define BRI_WAV_FORMAT_PCM8K8B 4
#define BRI_WAV_FORMAT_PCM8K16B 5
#define BRI_WAV_FORMAT_MP38K8B 6
#define BRI_WAV_FORMAT_MP38K16B 7
#define BRI_WAV_FORMAT_TM8K1B 8
#define BRI_WAV_FORMAT_GSM6108K 9
#define RECORD_MASK_ECHO 1
#define RECORD_MASK_AGC 2

/* QNV_PlayFile */
#define QNV_PLAY_FILE_START 1
#define QNV_PLAY_FILE_STOP 22
#define PLAYFILE_MASK_REPEAT 1

/* QNV_Speech */
#define QNV_SPEECH_CONTENTLIST 1
#define QNV_SPEECH_STARTSPEECH 2
#define QNV_SPEECH_STOPSPEECH 4

/* QNV_Event */
#define QNV_EVENT_POP 1
#define QNV_EVENT_REGWND 30
#define QNV_EVENT_UNREGWND 31

/* Opens the box; < 1: no box. */
QNVAPI BRIINT32 QNV_OpenDevice(BRIUINT32 uDevType, BRIUINT32 uValue, const char *pValue);
/* Closes all channels; stops recordings and playbacks, forgets sinks and queued events. */
QNVAPI BRIINT32 QNV_CloseDevice(BRIUINT32 uDevType, BRIUINT32 uValue);
/* QNV_DEVINFO_GETCHANNELS: channel count (0 when closed). */
QNVAPI BRIINT32 QNV_DevInfo(BRIINT16 uChannelID, BRIUINT32 uDevInfoType);
QNVAPI BRIINT32 QNV_SetDevCtrl(BRIINT16 uChannelID, BRIUINT32 uCtrlType, BRIINT32 nValue);
/* DOHOOK: box holds the line; PHONE: handset off hook; RINGTIMES: rings so far while ringing. */
QNVAPI BRIINT32 QNV_GetDevCtrl(BRIINT16 uChannelID, BRIUINT32 uCtrlType);
QNVAPI BRIINT32 QNV_GetParam(BRIINT16 uChannelID, BRIUINT32 uParamType);
/* 1: set; 0: value out of range, unknown parameter or no channel. */
QNVAPI BRIINT32 QNV_SetParam(BRIINT16 uChannelID, BRIUINT32 uParamType, BRIINT32 nValue);
/* STARTDIAL: 1 started (digits, '*', '#', ',' = one second); ISDIALING: 1 while dialling;
 * STARTFLASH: < 1 failed (line idle); STARTREFUSE: < 1 failed (not ringing). */
QNVAPI BRIINT32 QNV_General(BRIINT16 uChannelID, BRIUINT32 uGeneralType, BRIINT32 nValue,
                            const char *pValue);
/* START (value: format, valueEx: mask, text: path): handle > 0, or -1 when the file cannot be
 * written or the format has no coder (6, 7, 8). STOP (value: handle): 1 stopped, 0 unknown. */
QNVAPI BRIINT32 QNV_RecordFile(BRIINT16 uChannelID, BRIUINT32 uRecordType, BRIINT32 nValue,
                               BRIINT32 nValueEx, const char *pValue);
/* START (valueEx: mask, text: path): handle >= 1, or -1 when the file cannot be read.
 * STOP (value: handle): 1 stopped, 0 unknown. */
QNVAPI BRIINT32 QNV_PlayFile(BRIINT16 uChannelID, BRIUINT32 uPlayType, BRIINT32 nValue,
                             BRIINT32 nValueEx, const char *pValue);
QNVAPI BRIINT32 QNV_Speech(BRIINT16 uChannelID, BRIUINT32 uSpeechType, BRIINT32 nValue,
                           const char *pValue);
/* REGWND / UNREGWND (value: address of a TBriEventSink): 1 done.
 * POP (out: record buffer of lSize >= 652 bytes): 1 an event was popped, 0 none. */
QNVAPI BRIINT32 QNV_Event(BRIINT16 uChannelID, BRIUINT32 uEventType, BRIINTPTR lValue,
                          const char *pInValue, char *pOutValue, BRIINT32 lSize);

#ifdef __cplusplus
}
#endif

#endif /* QNVICCUB_H */
