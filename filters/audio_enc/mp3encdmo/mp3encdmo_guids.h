/*
 * Class, application and type-library identifiers of the MP3 encoder module.
 * Fixed values: registrations and hosts depend on them.  The interface
 * identifiers IID_IVrtMP3Encoder, IID_IVrtAudioEncoderProps,
 * IID_IVrtMP3EncoderQuality and
 * LIBID_VrtMP3EncoderDMOLib come from mp3encdmo_i.c (generated from
 * mp3encdmo.idl); the string forms below are for registry scripts.
 */
#ifndef MP3ENCDMO_GUIDS_H
#define MP3ENCDMO_GUIDS_H

#include <windows.h>

/* {EC9D6E04-F446-4166-BAF0-A53894B8EF3F} */
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_CVNTMP3Encoder = {
    0xec9d6e04, 0xf446, 0x4166, {0xba, 0xf0, 0xa5, 0x38, 0x94, 0xb8, 0xef, 0x3f}};
/* {26171FB1-1F45-4D38-97E3-D761FA50861B} */
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_VrtMP3PropPage = {
    0x26171fb1, 0x1f45, 0x4d38, {0x97, 0xe3, 0xd7, 0x61, 0xfa, 0x50, 0x86, 0x1b}};
/* {B5E864DB-774F-44C9-A157-8E2F87CF85BB} */
EXTERN_C const GUID DECLSPEC_SELECTANY APPID_VrtMP3EncoderDMO = {
    0xb5e864db, 0x774f, 0x44c9, {0xa1, 0x57, 0x8e, 0x2f, 0x87, 0xcf, 0x85, 0xbb}};

#define VRT_CLSID_CVNTMP3ENCODER_STR "{EC9D6E04-F446-4166-BAF0-A53894B8EF3F}"
#define VRT_CLSID_VRTMP3PROPPAGE_STR "{26171FB1-1F45-4D38-97E3-D761FA50861B}"
#define VRT_APPID_STR "{B5E864DB-774F-44C9-A157-8E2F87CF85BB}"
#define VRT_LIBID_STR "{FD6A6FC3-756F-43F3-B0F4-BF34D607BED1}"
#define VRT_IID_IVRTMP3ENCODER_STR "{003C12B5-08C3-4277-9B2B-FA206504E0E5}"
#define VRT_IID_IVRTAUDIOENCODERPROPS_STR "{05A54EFA-5E1A-4EA6-B3F5-46AC8C89B206}"
#define VRT_IID_IVRTMP3ENCODERQUALITY_STR "{F63370CF-313B-4005-BDE3-496A84CC4DAD}"

#endif
