@echo off
rem The host's external protocol entry for node 1 names this file with the
rem command tail, for example: C:\OPUS\NODE1.BAT -T1 -B38400 C:\OPUS\QUENTR01.CTL
c:
cd \opus
set quentrax=c:\opus\
quentrax %1 %2 %3
