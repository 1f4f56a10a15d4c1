Port 1
Task 1
Baud 38400
Time 60
Log /srv/bbs/SYSTEM.LOG
Node 1
Upload  /srv/bbs/upload/
End
Get *.*
