// Resource identifiers of VntMP3EncDMO.dll (shared by mp3encdmo.rc and the
// C++ sources; plain #defines so that windres can read it).
#ifndef MP3ENCDMO_RESOURCE_H
#define MP3ENCDMO_RESOURCE_H

// Registry scripts (resource type "REGISTRY").
#define IDR_MP3PROPPAGE 101
#define IDR_MODULE 204
#define IDR_MP3ENCODER 206

// Strings of the property page.
#define IDS_TITLE_MP3PROPPAGE 103
#define IDS_DOCSTRING_MP3PROPPAGE 104

// The property page dialog and its controls.
#define IDD_MP3PROPPAGE 106
#define IDC_CBR 201
#define IDC_VBR 202
#define IDC_VBR_BITRATE 203
#define IDC_CBR_BITRATE 205
#define IDC_QUALITY 206
#define IDC_VBR_QUALITY 207

#endif
