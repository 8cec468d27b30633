// What other subsystems use of the meeting room.
export { meetingRoomRoutes } from './routes';
