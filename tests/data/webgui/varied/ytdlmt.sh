#!/bin/sh
cd '/home/pi/otr'/mediathek || exit 1
youtube-dl "$@"
echo "Mit Return-Taste beenden "
read text
